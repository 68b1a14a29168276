#include "support/child_process.h"

#include <windows.h>
// After <windows.h>, which it needs and does not include.
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <stdexcept>
#include <utility>

#include "support/host.h"
#include "support/waiting.h"
#include "zv/runtime/critical_section.h"

namespace test {
namespace {

constexpr wchar_t kChildSwitch[] = L"--child";
constexpr DWORD kPipeSize = 64 * 1024;

auto& ChildPrograms() {
  static std::map<std::string, int (*)(const Arguments&)> programs;
  return programs;
}

/// No argument may hold a double quote or end with a backslash.
std::wstring ToCommandLine(const BaseString& program, const Arguments& arguments) {
  std::wstring line = BaseString::FromFormat(L"\"%s\"", program).c_str();
  for (const BaseString& text : arguments) line += BaseString::FromFormat(L" \"%s\"", text).view();
  return line;
}

Arguments ForChildProgram(const char* name, Arguments arguments) {
  arguments.insert(arguments.begin(), {kChildSwitch, BaseString::FromNarrow(name)});
  return arguments;
}

void Check(bool succeeded, const wchar_t* what) {
  if (!succeeded) throw Error::FromLastError(what);
}

}  // namespace

ChildProcess::ChildProcess(const BaseString& program, const Arguments& arguments) {
  // One at a time, or a child would inherit the ends that are meant for another.
  static CriticalSection mutex;
  const std::lock_guard lock(mutex);

  KernelHandle child_input;
  KernelHandle child_output;
  Check(CreatePipe(child_input.Receive(), input_.Receive(), nullptr, kPipeSize), L"input pipe");
  Check(CreatePipe(output_.Receive(), child_output.Receive(), nullptr, kPipeSize), L"output pipe");
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = child_input.get();
  startup.hStdOutput = child_output.get();
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  for (HANDLE handle : {startup.hStdInput, startup.hStdOutput, startup.hStdError}) {
    SetHandleInformation(handle, HANDLE_FLAG_INHERIT, HANDLE_FLAG_INHERIT);
  }

  PROCESS_INFORMATION started{};
  Check(CreateProcessW(nullptr, ToCommandLine(program, arguments).data(), nullptr, nullptr, TRUE,
                       DETACHED_PROCESS, nullptr, nullptr, &startup, &started),
        program.c_str());
  CloseHandle(started.hThread);
  process_ = KernelHandle(started.hProcess);
}

ChildProcess::~ChildProcess() {
  if (process_) Kill();
}

ChildProcess ChildProcess::Start(const char* name, const Arguments& arguments) {
  return ChildProcess(Module::GetFileName(), ForChildProgram(name, arguments));
}

std::wstring ChildProcess::GetCommandLineFor(const char* name, const Arguments& arguments) {
  return ToCommandLine(Module::GetFileName(), ForChildProgram(name, arguments));
}

void ChildProcess::Write(std::string_view bytes) {
  DWORD written = 0;
  Check(WriteFile(input_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr),
        L"writing to the child");
}

bool ChildProcess::ReadMore() {
  // An anonymous pipe cannot be read with a deadline, so it is read only once it has something.
  DWORD available = 0;
  const auto has_news = [&] {
    return !PeekNamedPipe(output_.get(), nullptr, 0, nullptr, &available, nullptr) || available;
  };
  if (!Eventually(has_news)) throw std::runtime_error("the child stays silent");
  std::string bytes(available, '\0');
  if (!available || !ReadFile(output_.get(), bytes.data(), available, &available, nullptr)) {
    return false;
  }
  unread_.append(bytes, 0, available);
  return true;
}

std::string ChildProcess::ReadLine() {
  while (unread_.find('\n') == std::string::npos) {
    if (!ReadMore()) throw std::runtime_error("the child's output ended with: " + unread_);
  }
  std::string line = unread_.substr(0, unread_.find('\n'));
  unread_.erase(0, line.size() + 1);
  if (line.ends_with('\r')) line.pop_back();
  return line;
}

std::string ChildProcess::ReadToEnd() {
  while (ReadMore()) {
  }
  return std::exchange(unread_, {});
}

std::uint32_t ChildProcess::Wait() {
  if (WaitForSingleObject(process_.get(), kDeadlineMilliseconds) != WAIT_OBJECT_0) {
    throw std::runtime_error("the child does not exit");
  }
  DWORD code = 0;
  GetExitCodeProcess(process_.get(), &code);
  return code;
}

void ChildProcess::Kill() {
  TerminateProcess(process_.get(), EXIT_FAILURE);
  WaitForSingleObject(process_.get(), kDeadlineMilliseconds);
}

std::uint32_t ChildProcess::id() const { return GetProcessId(process_.get()); }

void PrintLine(std::string_view line) {
  const std::string whole = std::string(line) + '\n';
  std::fwrite(whole.data(), 1, whole.size(), stdout);
  std::fflush(stdout);
}

std::optional<std::string> ReadInputLine() {
  std::string line;
  for (int character = std::getchar(); character != '\n'; character = std::getchar()) {
    if (character == EOF) return std::nullopt;
    line += static_cast<char>(character);
  }
  return line;
}

bool RegisterChildProgram(const char* name, int (*main)(const Arguments&)) {
  return ChildPrograms().emplace(name, main).second;
}

std::optional<int> RunChildProgram() {
  int count = 0;
  const UniqueHandle<wchar_t**, LocalFree> words(CommandLineToArgvW(GetCommandLineW(), &count));
  const Arguments all(words.get(), words.get() + count);
  if (count < 3 || all[1] != kChildSwitch) return std::nullopt;
  return ChildPrograms().at(ToUtf8(all[2]))(Arguments(all.begin() + 3, all.end()));
}

}  // namespace test
