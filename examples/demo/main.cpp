// A client that starts its own server, as a second process of the same program. To make an
// interface of your own remote, read sieve.h, sieve_remote.cpp, server.cpp and client.cpp.

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "steps.h"
#include "zv/runtime/error.h"
#include "zv/runtime/unique_handle.h"

namespace Demo {
namespace {

void Check(bool succeeded) {
  if (!succeeded) throw Error::FromLastError(L"Running the server");
}

/// This program with the argument "serve". It stops when its input is closed, however we end.
class ServerProcess {
 public:
  ServerProcess() {
    KernelHandle their_input;
    KernelHandle their_output;
    Check(CreatePipe(their_input.Receive(), input_.Receive(), nullptr, 0));
    Check(CreatePipe(output_.Receive(), their_output.Receive(), nullptr, 0));
    STARTUPINFOW startup{};
    startup.cb = sizeof(startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = their_input.get();
    startup.hStdOutput = their_output.get();
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    for (HANDLE handle : {startup.hStdInput, startup.hStdOutput}) {
      Check(SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT));
    }
    wchar_t command_line[] = L"demo serve";
    PROCESS_INFORMATION started{};
    Check(CreateProcessW(Module::GetFileName().c_str(), command_line, nullptr, nullptr, TRUE,
                         DETACHED_PROCESS, nullptr, nullptr, &startup, &started));
    CloseHandle(started.hThread);
    process_ = KernelHandle(started.hProcess);
  }

  /// Waits until the server listens.
  std::vector<BaseString> ReadPortNames() const {
    std::vector<BaseString> names;
    for (std::string line = ReadLine(); !line.empty(); line = ReadLine()) {
      names.push_back(BaseString::FromNarrow(line.c_str()));
    }
    return names;
  }

  /// Returns its exit code.
  DWORD Stop() {
    input_ = {};
    DWORD code = 0;
    WaitForSingleObject(process_.get(), INFINITE);
    Check(GetExitCodeProcess(process_.get(), &code));
    return code;
  }

 private:
  std::string ReadLine() const {
    std::string line;
    for (char character = 0; character != '\n';) {
      DWORD read = 0;
      Check(ReadFile(output_.get(), &character, 1, &read, nullptr));
      if (character != '\r' && character != '\n') line += character;
    }
    return line;
  }

  KernelHandle process_;
  KernelHandle input_;
  KernelHandle output_;
};

void RunClient() {
  ServerProcess server;
  const std::vector<BaseString> port_names = server.ReadPortNames();
  Report(L"started a server process, which listens on a named pipe and on TCP",
         port_names.size() == 2);
  for (const BaseString& port_name : port_names) CallServer(port_name);
  Report(L"stopped the server", server.Stop() == 0);
  RoundTripDocument();
}

}  // namespace

void Report(const BaseString& step, bool right) {
  std::printf("%-6s%ls\n", right ? "ok" : "WRONG", step.c_str());
  std::fflush(stdout);
  if (!right) throw Error::WithInternalLayer("wrong-result", "demo");
}

}  // namespace Demo

int main(int argc, char** argv) {
  try {
    if (!LoadLibraryW(L"zvbase.dll")) throw Error::FromLastError(L"zvbase.dll");
    Module::Start();  // Offers this program's own classes, proxies and stubs.
    if (argc > 1 && argv[1] == std::string("serve")) {
      Demo::RunServer();
    } else {
      Demo::RunClient();
    }
    return 0;
  } catch (const Error& error) {
    std::fprintf(stderr, "demo: %ls\n", error.Format().c_str());
    return 1;
  }
}
