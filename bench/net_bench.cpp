// An empty method, called in another process, from one thread and from 16 at once. The bare
// baselines move frames of the same sizes over connections of the same kind.

#include <winsock2.h>
// After <winsock2.h>, which must come before <windows.h>.
#include <objbase.h>
#include <shlwapi.h>

#include <array>
#include <condition_variable>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <vector>

#include "net/reserved_port.h"
#include "support/bench.h"
#include "support/bytes.h"
#include "support/child_process.h"
#include "support/probe.h"
#include "support/waiting.h"
#include "zv/net/transports.h"
#include "zv/remote/client.h"
#include "zv/remote/server.h"
#include "zv/runtime/critical_section.h"

namespace {

using test::ChildProcess;
using test::Probe;

constexpr int kCalls = 300;
constexpr int kThreads = 16;
constexpr int kRequestSize = 80;
constexpr int kReplySize = 28;
constexpr int kPipeHeaderSize = 524;

CHILD_PROGRAM(Server) {
  // Holding this object keeps the port served. "ready" is printed only once it exists, and the
  // process then waits for a line of input before it lets go.
  const auto server = Object::CreateObject<BaseFace>(Object::Remote::ServerName(arguments[0]));
  test::PrintLine("ready");
  test::ReadInputLine();
  return 0;
}

/// A probe in a process of its own.
class FarProbe {
 public:
  explicit FarProbe(const BaseString& port) : server_(ChildProcess::Start("Server", {port})) {
    // Waits for "ready", so that the client isn't created before the server is there.
    server_.ReadLine();
    probe_ = Object::CreateObject<Probe>(Object::Remote::ClientName(port, Probe::kClassId));
  }

  Probe* operator->() const { return probe_.get(); }

 private:
  // Declared before `probe_` and so destroyed after it: the probe is released while its process
  // still exists.
  ChildProcess server_;
  FacePtr<Probe> probe_;
};

/// Threads that do their parts of a round at once. Each keeps what it holds from one round to the
/// next, such as its channel to a peer.
class Crowd {
 public:
  Crowd() {
    for (int index = 0; index < kThreads; ++index) {
      threads_.push_back(test::RunOnThread([this, index] { Work(index); }));
    }
  }

  ~Crowd() {
    {
      // The flag is set under the mutex, so that a thread that has just tested it can't miss the
      // notification before it starts to wait.
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    started_.notify_all();
  }

  /// Calls `part` on every thread with the thread's index, and returns when all are done.
  void Run(const std::function<void(int)>& part) {
    // Starts a round by changing `round_`, and gives up the mutex while waiting so that the
    // threads can enter. `part_` may point at the caller's function because this doesn't return
    // before every thread is done with it. Only one caller at a time may use it, since the state
    // holds a single round.
    std::unique_lock lock(mutex_);
    part_ = &part;
    running_ = kThreads;
    ++round_;
    started_.notify_all();
    finished_.wait(lock, [&] { return running_ == 0; });
    // Clears the failure as it is thrown, so that the next round starts without it. If several
    // threads failed, the one that finished last is reported.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
  }

 private:
  void Work(int index) {
    std::unique_lock lock(mutex_);
    // `done` is the last round that this thread took part in. A thread that starts late finds
    // `round_` at 1 and `done` at 0, and still joins the first round. The mutex is held from the
    // countdown to the next wait, so no new round can begin before `done` is updated.
    for (int done = 0;; done = round_) {
      started_.wait(lock, [&] { return stopping_ || round_ != done; });
      if (stopping_) return;
      // Without this the parts would run one after another.
      lock.unlock();
      std::exception_ptr failure;
      try {
        (*part_)(index);
      } catch (...) {
        // The exception is kept for `Run`. If it left the thread here, the countdown wouldn't
        // happen and the failure wouldn't reach the caller.
        failure = std::current_exception();
      }
      lock.lock();
      if (failure) failure_ = failure;
      if (--running_ == 0) finished_.notify_one();
    }
  }

  CriticalSection mutex_;  // Guards everything below but the threads.
  // `std::condition_variable` works only with `std::mutex`, so waiting on a `CriticalSection`
  // takes the `_any` kind.
  std::condition_variable_any started_;
  std::condition_variable_any finished_;
  const std::function<void(int)>* part_ = nullptr;
  int round_ = 0;
  int running_ = 0;
  bool stopping_ = false;
  std::exception_ptr failure_;
  // Declared last, so that the threads go first on destruction, while the mutex and the conditions
  // that they use still exist.
  std::vector<Mt::ScopedThread> threads_;
};

void CompareCalls(const char* name, const FarProbe& probe, const std::function<void()>& baseline) {
  // Both sides go through the same loop and the same kind of wrapper, so that this overhead is
  // equal. `bench::Compare` divides the time by `kCalls` again.
  const auto repeated = [](std::function<void()> call) {
    return [call = std::move(call)] {
      for (int i = 0; i < kCalls; ++i) call();
    };
  };
  bench::Compare(name, bench::kMicroseconds, kCalls, repeated([&] { probe->Nothing(); }),
                 repeated(baseline));
}

/// Every thread of the crowd makes the same number of calls, each thread on a channel of its own,
/// and the time shown is the whole time over all calls.
void CompareParallelCalls(const char* name, Crowd& crowd, const FarProbe& probe,
                          const std::function<void(int)>& baseline) {
  const auto repeated = [&crowd](std::function<void(int)> call) {
    return [&crowd, call = std::move(call)] {
      // The time of a round includes waking the threads and waiting for the slowest, on both sides
      // alike. It is divided by 16 * 300 = 4,800 calls.
      crowd.Run([&](int index) {
        for (int i = 0; i < kCalls; ++i) call(index);
      });
    };
  };
  bench::Compare(name, bench::kMicroseconds, kThreads * kCalls,
                 repeated([&](int /*index*/) { probe->Nothing(); }), repeated(baseline));
}

// One end of an overlapped byte pipe. It has a single `OVERLAPPED` and a single event, so only one
// operation may be under way at a time.
class BarePipe {
 public:
  explicit BarePipe(HANDLE pipe) : pipe_(pipe) { overlapped_.hEvent = event_.get(); }

  // A client may have connected before this call. `ConnectNamedPipe` then fails with
  // `ERROR_PIPE_CONNECTED`, `Complete` doesn't wait, and the count is ignored.
  void WaitForClient() { Complete(ConnectNamedPipe(pipe_.get(), &overlapped_)); }

  void Send(int size) {
    // A frame is two writes, so a request is 524 + 80 bytes. `size` may not exceed
    // `kPipeHeaderSize`, which is also the size of `bytes_`.
    for (const int part : {kPipeHeaderSize, size}) {
      bench::Require(Complete(WriteFile(pipe_.get(), bytes_, part, nullptr, &overlapped_)) == part);
    }
  }

  void Receive(int size) {
    // The reads mirror the two writes of `Send`, and each must be filled completely.
    for (const int part : {kPipeHeaderSize, size}) {
      bench::Require(Complete(ReadFile(pipe_.get(), bytes_, part, nullptr, &overlapped_)) == part);
    }
  }

 private:
  int Complete(BOOL succeeded) {
    // Only a pending operation needs the wait. The byte count comes from the `OVERLAPPED` in
    // either case, as the calls pass no pointer for it.
    if (!succeeded && GetLastError() == ERROR_IO_PENDING)
      WaitForSingleObject(event_.get(), INFINITE);
    DWORD count = 0;
    GetOverlappedResult(pipe_.get(), &overlapped_, &count, FALSE);
    return static_cast<int>(count);
  }

  const KernelHandle pipe_;
  // Manual-reset, so it stays set after the wait. The next overlapped read or write resets it when
  // it starts.
  const KernelHandle event_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
  OVERLAPPED overlapped_{};
  char bytes_[kPipeHeaderSize] = {};
};

class BareSocket {
 public:
  explicit BareSocket(SOCKET connected) : socket_(connected) {
    const BOOL on = TRUE;
    // Without this, the second small send of a frame could be held back until the peer
    // acknowledges the first, and the delay would dominate the measurement.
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
    // Counts bytes and not sends, since TCP may join or split them: a request is complete after 4
    // + 80 = 84 bytes. `recv` may ask for more than is missing only because the two ends take
    // turns, so nothing of a next frame can be there yet.
    for (int missing = kLengthSize + size; missing > 0;) {
      const int received = recv(socket_.get(), bytes_, sizeof(bytes_), 0);
      if (received > 0) {
        missing -= received;
        continue;
      }
      // A return of 0, for a connection that the peer has closed, also fails here.
      bench::Require(received == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK);
      ResetEvent(event_.get());
      // Data that arrived after the `recv` above isn't missed: `WSAEventSelect` sets the event at
      // once if the socket is already readable.
      WSAEventSelect(socket_.get(), event_.get(), FD_READ | FD_CLOSE);
      WaitForSingleObject(event_.get(), INFINITE);
      WSANETWORKEVENTS events;
      // Clears the recorded events and resets the event object. The call after it ends the
      // association until the next wait.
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

/// Answers each connection on a thread of its own, the first one on the calling thread.
template <class Connection>
[[noreturn]] void AnswerEach(std::deque<Connection>& connections) {
  std::vector<Mt::ScopedThread> threads;
  for (std::size_t index = 1; index < connections.size(); ++index) {
    // The reference stays valid because the deque isn't changed any more, and it outlives the
    // threads since `Answer` doesn't return.
    threads.push_back(
        test::RunOnThread([&connection = connections[index]] { Answer(connection); }));
  }
  Answer(connections.front());
}

template <class Connection>
void Call(Connection& connection) {
  connection.Send(kRequestSize);
  connection.Receive(kReplySize);
}

/// Arguments: the pipe's path, and how many clients it takes at once.
CHILD_PROGRAM(BarePipeServer) {
  const int count = _wtoi(arguments[1].c_str());
  // A deque doesn't move its elements when it grows at the end, so the `OVERLAPPED` in each pipe
  // keeps its address.
  std::deque<BarePipe> pipes;
  for (int index = 0; index < count; ++index) {
    pipes.emplace_back(CreateNamedPipeW(arguments[0].c_str(),
                                        PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED, 0, count, 4096,
                                        4096, 0, nullptr));
  }
  // Every instance exists by now, so each client finds a free one. Which client gets which
  // instance doesn't matter, as all are answered alike.
  test::PrintLine("ready");
  for (BarePipe& pipe : pipes) pipe.WaitForClient();
  AnswerEach(pipes);
}

/// Argument: how many clients it takes at once.
CHILD_PROGRAM(BareTcpServer) {
  const int count = _wtoi(arguments[0].c_str());
  const test::ReservedPort port;
  listen(port.socket(), count);
  // The port number also serves as the sign that the server is ready. It follows `listen`, whose
  // queue holds early connections until they are accepted.
  test::PrintLine(std::to_string(port.number()));
  std::deque<BareSocket> connections;
  for (int index = 0; index < count; ++index) {
    connections.emplace_back(accept(port.socket(), nullptr, nullptr));
  }
  AnswerEach(connections);
}

/// A static object with the emptiest method that COM has a proxy for.
struct Persistent final : IPersist {
  HRESULT WINAPI QueryInterface(REFIID id, void** face) override {
    *face = id == IID_IUnknown || id == IID_IPersist ? this : nullptr;
    return *face ? S_OK : E_NOINTERFACE;
  }
  // The object is static and isn't freed by its count, so constants will do here.
  ULONG WINAPI AddRef() override { return 2; }
  ULONG WINAPI Release() override { return 1; }
  HRESULT WINAPI GetClassID(CLSID* /*id*/) override { return S_OK; }
};

CHILD_PROGRAM(ComServer) {
  static Persistent object;
  // In the multithreaded apartment, calls arrive on threads of the COM runtime. The main thread
  // can therefore block on its input without handling messages.
  CoInitializeEx(nullptr, COINIT_MULTITHREADED);
  IStream* const stream = SHCreateMemStream(nullptr, 0);
  // Writes a reference for another process on the same machine. With `MSHLFLAGS_NORMAL` it can be
  // unmarshaled once, which is enough for the single client.
  bench::Require(SUCCEEDED(
      CoMarshalInterface(stream, IID_IPersist, &object, MSHCTX_LOCAL, nullptr, MSHLFLAGS_NORMAL)));
  std::array<char, 4096> bytes;
  ULONG size = 0;
  // Marshaling left the position behind the data, so it goes back to the start before reading.
  stream->Seek({}, STREAM_SEEK_SET, nullptr);
  stream->Read(bytes.data(), bytes.size(), &size);
  // Sent as hexadecimal digits, because the parent reads a line of text.
  test::PrintLine(test::ToHex(Binary(bytes.data(), size)));
  test::ReadInputLine();
  return 0;
}

/// A server of `count` bare pipes in another process, and this process's ends of them.
class BarePipes {
 public:
  // The process id and the count keep the names apart between programs that run at once, and
  // between the servers for 1 and for 16 clients. `path_` is declared before `server_`, which
  // needs it.
  explicit BarePipes(int count)
      : path_(BaseString::FromFormat(L"\\\\.\\pipe\\bench-%u-%d", GetCurrentProcessId(), count)),
        server_(ChildProcess::Start("BarePipeServer", {path_, std::to_wstring(count).c_str()})) {
    server_.ReadLine();
    for (int index = 0; index < count; ++index) {
      pipes_.emplace_back(CreateFileW(path_.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_OVERLAPPED, nullptr));
    }
  }

  // Before its clients go, whose ends it would take for a failure.
  ~BarePipes() { server_.Kill(); }

  BarePipe& operator[](int index) { return pipes_[index]; }

 private:
  const BaseString path_;
  ChildProcess server_;
  std::deque<BarePipe> pipes_;
};

/// The same for bare TCP connections.
class BareSockets {
 public:
  explicit BareSockets(int count)
      : server_(ChildProcess::Start("BareTcpServer", {std::to_wstring(count).c_str()})) {
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(std::stoi(server_.ReadLine()));
    for (int index = 0; index < count; ++index) {
      const SOCKET handle = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      bench::Require(connect(handle, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0);
      sockets_.emplace_back(handle);
    }
  }

  // The body runs before the members are destroyed, so the server is gone before `sockets_` closes
  // the connections.
  ~BareSockets() { server_.Kill(); }

  BareSocket& operator[](int index) { return sockets_[index]; }

 private:
  ChildProcess server_;
  std::deque<BareSocket> sockets_;
};

void PipeCall(const FarProbe& probe) {
  BarePipes pipes(1);
  CompareCalls("pipe-call", probe, [&] { Call(pipes[0]); });
}

void PipeCallsParallel(Crowd& crowd, const FarProbe& probe) {
  BarePipes pipes(kThreads);
  CompareParallelCalls("pipe-calls-parallel", crowd, probe, [&](int index) { Call(pipes[index]); });
}

void PipeCallVersusCom(const FarProbe& probe) {
  bench::Require(SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED)));
  auto server = ChildProcess::Start("ComServer");
  // The line holds the marshaled reference, from which a proxy for the object in the other process
  // is made.
  const Binary reference = test::Hex(server.ReadLine());
  IStream* const stream = SHCreateMemStream(reference.data(), reference.size());
  IPersist* object = nullptr;
  bench::Require(SUCCEEDED(CoUnmarshalInterface(stream, IID_PPV_ARGS(&object))));
  stream->Release();
  CLSID id;
  CompareCalls("pipe-call-vs-com", probe, [&] { bench::Require(object->GetClassID(&id) == S_OK); });
  // The proxy must be released while COM is still initialized on this thread.
  object->Release();
  CoUninitialize();
}

void TcpCall(const FarProbe& probe) {
  BareSockets sockets(1);
  CompareCalls("tcp-call", probe, [&] { Call(sockets[0]); });
}

void TcpCallsParallel(Crowd& crowd, const FarProbe& probe) {
  BareSockets sockets(kThreads);
  CompareParallelCalls("tcp-calls-parallel", crowd, probe,
                       [&](int index) { Call(sockets[index]); });
}

void TcpMessageGrowth(const FarProbe& probe) {
  const auto echo = [&](std::size_t size) {
    // The value is made together with the task, so the measured time covers only the call, which
    // carries the bytes there and back.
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
  // Both transports share these threads. Whatever a thread sets up on its first call falls into
  // the untimed round of `bench::Compare`.
  Crowd crowd;
  PipeCall(over_pipe);
  PipeCallsParallel(crowd, over_pipe);
  PipeCallVersusCom(over_pipe);

  const test::ReservedPort port;
  const FarProbe over_tcp(port.PortName(Remote::RpTcp::kTcpProtocol));
  TcpCall(over_tcp);
  TcpCallsParallel(crowd, over_tcp);
  TcpMessageGrowth(over_tcp);
}
