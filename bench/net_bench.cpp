// An empty method, called in another process. The bare baselines move frames of the same sizes.

#include <winsock2.h>
// After <winsock2.h>, which must come before <windows.h>.
#include <objbase.h>
#include <shlwapi.h>

#include <array>
#include <string>

#include "net/reserved_port.h"
#include "support/bench.h"
#include "support/bytes.h"
#include "support/child_process.h"
#include "support/probe.h"
#include "zv/net/transports.h"
#include "zv/remote/client.h"
#include "zv/remote/server.h"

namespace {

using test::ChildProcess;
using test::Probe;

constexpr int kCalls = 300;
constexpr int kRequestSize = 80;
constexpr int kReplySize = 28;
constexpr int kPipeHeaderSize = 524;

CHILD_PROGRAM(Server) {
  const auto server = Object::CreateObject<BaseFace>(Object::Remote::ServerName(arguments[0]));
  test::PrintLine("ready");
  test::ReadInputLine();
  return 0;
}

/// A probe in a process of its own.
class FarProbe {
 public:
  explicit FarProbe(const BaseString& port) : server_(ChildProcess::Start("Server", {port})) {
    server_.ReadLine();
    probe_ = Object::CreateObject<Probe>(Object::Remote::ClientName(port, Probe::kClassId));
  }

  Probe* operator->() const { return probe_.get(); }

 private:
  ChildProcess server_;
  FacePtr<Probe> probe_;
};

void CompareCalls(const char* name, const FarProbe& probe, const std::function<void()>& baseline) {
  const auto repeated = [](std::function<void()> call) {
    return [call = std::move(call)] {
      for (int i = 0; i < kCalls; ++i) call();
    };
  };
  bench::Compare(name, bench::kMicroseconds, kCalls, repeated([&] { probe->Nothing(); }),
                 repeated(baseline));
}

class BarePipe {
 public:
  explicit BarePipe(HANDLE pipe) : pipe_(pipe) { overlapped_.hEvent = event_.get(); }

  void WaitForClient() { Complete(ConnectNamedPipe(pipe_.get(), &overlapped_)); }

  void Send(int size) {
    for (const int part : {kPipeHeaderSize, size}) {
      bench::Require(Complete(WriteFile(pipe_.get(), bytes_, part, nullptr, &overlapped_)) == part);
    }
  }

  void Receive(int size) {
    for (const int part : {kPipeHeaderSize, size}) {
      bench::Require(Complete(ReadFile(pipe_.get(), bytes_, part, nullptr, &overlapped_)) == part);
    }
  }

 private:
  int Complete(BOOL succeeded) {
    if (!succeeded && GetLastError() == ERROR_IO_PENDING)
      WaitForSingleObject(event_.get(), INFINITE);
    DWORD count = 0;
    GetOverlappedResult(pipe_.get(), &overlapped_, &count, FALSE);
    return static_cast<int>(count);
  }

  const KernelHandle pipe_;
  const KernelHandle event_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped_{};
  char bytes_[kPipeHeaderSize] = {};
};

class BareSocket {
 public:
  explicit BareSocket(SOCKET connected) : socket_(connected) {
    const BOOL on = TRUE;
    setsockopt(connected, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof(on));
    u_long non_blocking = 1;
    ioctlsocket(connected, FIONBIO, &non_blocking);
  }

  void Send(int size) {
    for (const int part : {kLengthSize, size}) {
      bench::Require(send(socket_.get(), bytes_, part, 0) == part);
    }
  }

  void Receive(int size) {
    for (int missing = kLengthSize + size; missing > 0;) {
      const int received = recv(socket_.get(), bytes_, sizeof(bytes_), 0);
      if (received > 0) {
        missing -= received;
        continue;
      }
      bench::Require(received == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK);
      ResetEvent(event_.get());
      WSAEventSelect(socket_.get(), event_.get(), FD_READ | FD_CLOSE);
      WaitForSingleObject(event_.get(), INFINITE);
      WSANETWORKEVENTS events;
      WSAEnumNetworkEvents(socket_.get(), event_.get(), &events);
      WSAEventSelect(socket_.get(), event_.get(), 0);
    }
  }

 private:
  static constexpr int kLengthSize = 4;

  const UniqueHandle<SOCKET, closesocket> socket_;
  const KernelHandle event_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  char bytes_[8192] = {};
};

/// Goes on until the process is killed.
template <class Connection>
[[noreturn]] void Answer(Connection& connection) {
  while (true) {
    connection.Receive(kRequestSize);
    connection.Send(kReplySize);
  }
}

template <class Connection>
void Call(Connection& connection) {
  connection.Send(kRequestSize);
  connection.Receive(kReplySize);
}

CHILD_PROGRAM(BarePipeServer) {
  BarePipe pipe(CreateNamedPipeW(arguments[0].c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, 0,
                                 1, 4096, 4096, 0, nullptr));
  test::PrintLine("ready");
  pipe.WaitForClient();
  Answer(pipe);
}

CHILD_PROGRAM(BareTcpServer) {
  const test::ReservedPort port;
  listen(port.socket(), 1);
  test::PrintLine(std::to_string(port.number()));
  BareSocket connection(accept(port.socket(), nullptr, nullptr));
  Answer(connection);
}

/// A static object with the emptiest method that COM has a proxy for.
struct Persistent final : IPersist {
  HRESULT WINAPI QueryInterface(REFIID id, void** face) override {
    *face = id == IID_IUnknown || id == IID_IPersist ? this : nullptr;
    return *face ? S_OK : E_NOINTERFACE;
  }
  ULONG WINAPI AddRef() override { return 2; }
  ULONG WINAPI Release() override { return 1; }
  HRESULT WINAPI GetClassID(CLSID* /*id*/) override { return S_OK; }
};

CHILD_PROGRAM(ComServer) {
  static Persistent object;
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IStream* const stream = SHCreateMemStream(nullptr, 0);
  bench::Require(SUCCEEDED(
      CoMarshalInterface(stream, IID_IPersist, &object, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL)));
  std::array<char, 4096> bytes;
  ULONG size = 0;
  stream->Seek({}, STREAM_SEEK_SET, nullptr);
  stream->Read(bytes.data(), bytes.size(), &size);
  test::PrintLine(test::ToHex(Binary(bytes.data(), size)));
  test::ReadInputLine();
  return 0;
}

void PipeCall(const FarProbe& probe) {
  const auto path = BaseString::FromFormat(L"\\\\.\\pipe\\bench-%u", GetCurrentProcessId());
  auto server = ChildProcess::Start("BarePipeServer", {path});
  server.ReadLine();
  BarePipe pipe(CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                            FILE_FLAG_OVERLAPPED, nullptr));
  CompareCalls("pipe-call", probe, [&] { Call(pipe); });
  server.Kill();
}

void PipeCallVersusCom(const FarProbe& probe) {
  bench::Require(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  auto server = ChildProcess::Start("ComServer");
  const Binary reference = test::Hex(server.ReadLine());
  IStream* const stream = SHCreateMemStream(reference.data(), reference.size());
  IPersist* object = nullptr;
  bench::Require(SUCCEEDED(CoUnmarshalInterface(stream, IID_PPV_ARGS(&object))));
  stream->Release();
  CLSID id;
  CompareCalls("pipe-call-vs-com", probe, [&] { bench::Require(object->GetClassID(&id) == S_OK); });
  object->Release();
  CoUninitialize();
}

void TcpCall(const FarProbe& probe) {
  auto server = ChildProcess::Start("BareTcpServer");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(std::stoi(server.ReadLine()));
  const SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  bench::Require(connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
  BareSocket connection(handle);
  CompareCalls("tcp-call", probe, [&] { Call(connection); });
  server.Kill();
}

void TcpMessageGrowth(const FarProbe& probe) {
  const auto echo = [&](std::size_t size) {
    return [&probe, size, value = Value(test::Noise(size))] {
      bench::Require(probe->Echo(value).GetBinary("bench").size() == size);
    };
  };
  bench::Compare("tcp-message-growth", bench::kMilliseconds, 1, echo(40 << 20), echo(4 << 20));
}

}  // namespace

void bench::Run() {
  const FarProbe over_pipe(
      BaseString::FromFormat(L"%s|bench-%u", Win32::RpNpipe::kProtocol, GetCurrentProcessId()));
  PipeCall(over_pipe);
  PipeCallVersusCom(over_pipe);

  const test::ReservedPort port;
  const FarProbe over_tcp(port.PortName(Remote::RpTcp::kTcpProtocol));
  TcpCall(over_tcp);
  TcpMessageGrowth(over_tcp);
}
