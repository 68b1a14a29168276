// Remote objects between real processes.

#include <algorithm>
#include <atomic>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <thread>

#include "net/fixtures.h"
#include "net/raw_pipe.h"
#include "support/child_process.h"
#include "support/import_hook.h"
#include "support/probe.h"
#include "support/process_threads.h"
#include "zv/remote/client.h"
#include "zv/remote/server.h"
#include "zv/runtime/archive.h"
#include "zv/runtime/factory.h"
#include "zv/system/session.h"

namespace test {
namespace {

using Object::Remote::ClientName;
using Object::Remote::kProtocolVersion;
using Fact = Probe::Fact;

constexpr wchar_t kGateClassId[] = L"CID_Test::Gate";
constexpr wchar_t kSessionClassId[] = L"CID_Test::SessionProbe";
constexpr wchar_t kRelayClassId[] = L"CID_Test::Relay";

/// Holds a call up until it is opened.
struct Gate : ProbeImpl {
  void Block() override {
    entered.Set();
    outcome = CodeOf([] { opened->Wait(); });
  }

  static inline const Signal entered;
  static inline FacePtr<Mt::EventBasedBlocker> opened;
  static inline std::atomic<std::uint32_t> outcome;
};

/// Answers every question with the current session of its thread.
struct SessionProbe : ProbeImpl {
  std::uint32_t Ask(Fact /*fact*/) override {
    return Object::CreateObject<System::Session::Creator>()->Create({})->GetId().GetNumber("test");
  }
};

/// Has the probe that it keeps create the class.
struct Relay : ProbeImpl {
  FacePtr<Probe> Create(const BaseString& class_name) override {
    if (GetKept()) return GetKept()->Create(class_name);
    Keep(ProbeImpl::Create(class_name));
    return nullptr;
  }
};

struct Factory : Object::TableFactory<> {
  Factory() {
    Offer<Gate>(kGateClassId);
    Offer<SessionProbe>(kSessionClassId);
    Offer<Relay>(kRelayClassId);
  }
};

const Object::FactoryRegistration::Node kFactory(Object::MakeFactory<Factory>(), "test");

FacePtr<BaseFace> Serve(const BaseString& port) {
  return Object::CreateObject<BaseFace>(Object::Remote::ServerName(port));
}

FacePtr<Probe> Reach(const BaseString& port, const BaseString& class_id = Probe::kClassId) {
  return Object::CreateObject<Probe>(ClientName(port, class_id));
}

HANDLE WINAPI OpenNoProcess(DWORD /*access*/, BOOL /*inherit*/, DWORD /*id*/) {
  SetLastError(ERROR_ACCESS_DENIED);
  return nullptr;
}

/// Its exit code is the number of probes that outlive its server. With a second argument, it may
/// not open other processes.
CHILD_PROGRAM(Server) {
  std::optional<ImportHook> closed;
  if (arguments.size() > 1) closed.emplace("OpenProcess", OpenNoProcess);
  auto server = Serve(arguments[0]);
  PrintLine("ready");
  ReadInputLine();
  server = nullptr;
  return static_cast<int>(ProbeImpl::Tell(Fact::kLiveProbes));
}

CHILD_PROGRAM(BlockedClient) {
  const auto other = Reach(arguments[0]);
  Reach(arguments[0], kGateClassId)->Block();
  return 0;
}

CHILD_PROGRAM(ExitingHost) {
  static const auto server = Serve(arguments[0]);
  static const auto own = Reach(arguments[0]);
  static const auto foreign = Reach(arguments[1]);
  return 0;
}

/// Answers each line of its input with the bytes in use in its heaps.
CHILD_PROGRAM(MeasuredServer) {
  auto server = Serve(arguments[0]);
  PrintLine("ready");
  while (ReadInputLine()) PrintLine(std::to_string(Census().memory));
  server = nullptr;
  return 0;
}

ChildProcess StartServer(const BaseString& port, const Arguments& more = {}) {
  Arguments arguments{port};
  arguments.insert(arguments.end(), more.begin(), more.end());
  auto child = ChildProcess::Start("Server", arguments);
  EXPECT_EQ(child.ReadLine(), "ready");
  return child;
}

/// A peer that connects, says no more than its first bytes, and waits.
class StalledPeer {
 public:
  StalledPeer(const BaseString& port_name, const Binary& bytes) {
    const BaseString address = port_name.TailAfterBar();
    if (port_name.HeadBeforeBar() == L"Win32::PROTOCOL_NPIPE") {
      pipe_.emplace(RawPipe::Open(address));
      if (!bytes.empty()) pipe_->Write(bytes);
      return;
    }
    const auto peer = Object::CreateObject<Io::Net::Tcp::Resolver>()->Resolve(address);
    sockaddr_in native{};
    native.sin_family = AF_INET;
    native.sin_port = htons(static_cast<u_short>(peer.port));
    native.sin_addr.s_addr = htonl(peer.ip);
    socket_ = UniqueHandle<SOCKET, closesocket>(WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, 0));
    EXPECT_EQ(connect(socket_.get(), reinterpret_cast<sockaddr*>(&native), sizeof(native)), 0);
    if (!bytes.empty()) {
      EXPECT_EQ(send(socket_.get(), reinterpret_cast<const char*>(bytes.data()),
                     static_cast<int>(bytes.size()), 0),
                static_cast<int>(bytes.size()));
    }
  }

  /// Whether the server has kept the connection open, waiting for more.
  bool IsWaitedFor() const {
    if (pipe_) return PeekNamedPipe(pipe_->handle(), nullptr, 0, nullptr, nullptr, nullptr);
    u_long non_blocking = 1;
    ioctlsocket(socket_.get(), FIONBIO, &non_blocking);
    char byte = 0;
    return recv(socket_.get(), &byte, 1, MSG_PEEK) == SOCKET_ERROR &&
           WSAGetLastError() == WSAEWOULDBLOCK;
  }

 private:
  std::optional<RawPipe> pipe_;
  UniqueHandle<SOCKET, closesocket> socket_;
};

class Processes : public OverEachTransport {
 protected:
  const BaseString port_ = NewPortName();
};

TEST_P(Processes, ServeAClientWhileOthersStallInTheirHello) {
  const auto server = StartServer(port_);
  // A server reads the connection table at least for the first TCP client that it greets, and a
  // busy machine may take seconds to list it, while the stalled peers' time runs out.
  RunOnThreads(1, [&](int) { Reach(port_)->Nothing(); });
  const Binary stops_early = GetParam() == Transport::kPipe  ? Frame(Hello().Bytes()).Slice(0, 100)
                             : GetParam() == Transport::kSsl ? Hex("16 03 00 40 00")
                                                             : Hex("14000000 1013485b");
  std::vector<std::unique_ptr<StalledPeer>> stalled;
  for (const Binary& bytes : {Binary(), Binary(), Binary(), stops_early, stops_early}) {
    stalled.push_back(std::make_unique<StalledPeer>(port_, bytes));
  }
  EXPECT_EQ(Reach(port_)->Bounce(Make<ProbeImpl>(), 2), 2u);
  // Served before any of them had used up its time.
  for (const auto& peer : stalled) EXPECT_TRUE(peer->IsWaitedFor());
}

TEST_P(Processes, ExchangeCallsCallbacksAndErrors) {
  auto server = StartServer(port_);
  const auto probe = Reach(port_);
  EXPECT_EQ(probe->Ask(Fact::kProcessId), server.id());
  EXPECT_EQ(probe->Bounce(Make<ProbeImpl>(), 20), 20u);

  Error error = Error::WithInternalLayer("broken(%d)", "test", 7);
  error.AddLayer(ErrorCode::kContext, L"while testing");
  EXPECT_EQ(ErrorOf([&] { probe->Fail(error, nullptr); }).layers(), error.layers());

  const Binary large = Noise(16 << 20);
  EXPECT_EQ(probe->Echo(Value(large)).GetBinary("test"), large);

  // Stopped while it has a client.
  server.CloseInput();
  EXPECT_EQ(server.Wait(), 0u);
}

TEST_P(Processes, ServeEachCallingThreadOnAThreadOfItsOwn) {
  constexpr int kThreads = 8;
  const auto server = StartServer(port_);
  const auto probe = Reach(port_);
  std::vector<std::uint32_t> serving(kThreads);
  RunOnThreads(kThreads, [&](int index) {
    serving[index] = probe->Ask(Fact::kThreadId);
    for (int call = 0; call < 20; ++call) {
      const Value value(Noise(call * 1000, index));
      EXPECT_TRUE(probe->Echo(value) == value);
    }
  });
  EXPECT_EQ(std::set(serving.begin(), serving.end()).size(), serving.size());
}

TEST_P(Processes, ReachBackThroughAChainOfCallers) {
  const BaseString far_port = NewPortName();
  const auto middle = StartServer(port_);
  const auto last = StartServer(far_port);
  const auto relay = Reach(port_, kRelayClassId);
  relay->Create(ClientName(far_port, Probe::kClassId));

  const struct {
    const wchar_t* steps;
    std::uint32_t process_id;
  } cases[] = {
      {L"0", last.id()},
      {L"1", middle.id()},
      {L"2", GetCurrentProcessId()},
      {L"all", GetCurrentProcessId()},
  };
  for (const auto& [steps, process_id] : cases) {
    const BaseString back = BaseString::JoinWithBar(Object::Remote::kBackProtocol, steps);
    EXPECT_EQ(relay->Create(ClientName(back, Probe::kClassId))->Ask(Fact::kProcessId), process_id)
        << steps;
  }
}

TEST_P(Processes, ReleaseTheObjectsOfAClientKilledInMidCall) {
  using Mt::EventBasedBlocker;
  Gate::opened = Object::CreateObject<EventBasedBlocker>(EventBasedBlocker::kManualResetClassId);
  const ScopeExit forget_gate([] { Gate::opened = nullptr; });
  const auto server = Serve(port_);
  auto client = ChildProcess::Start("BlockedClient", {port_});
  ASSERT_TRUE(Gate::entered.Wait());
  EXPECT_EQ(ProbeImpl::Tell(Fact::kLiveProbes), 2u);

  client.Kill();
  const bool watched = GetParam() == Transport::kPipe;
  if (!watched) Gate::opened->Set();
  EXPECT_TRUE(Eventually([] { return ProbeImpl::Tell(Fact::kLiveProbes) == 0; }));
  EXPECT_EQ(Gate::outcome, watched ? ErrorCode::kInterrupted : 0);
  Reach(port_)->Nothing();
}

TEST_P(Processes, ConnectAgainToAServerThatWasKilledAndRestarted) {
  auto first = StartServer(port_);
  const auto stale = Reach(port_);
  const auto blocked = RunOnThread([&] { EXPECT_FALSE(ErrorOf([&] { stale->Block(); }).empty()); });
  ASSERT_TRUE(Eventually([&] { return stale->Ask(Fact::kBlockedCalls) == 1; }));
  first.Kill();
  blocked->Join();
  EXPECT_FALSE(ErrorOf([&] { stale->Nothing(); }).empty());
  EXPECT_FALSE(ErrorOf([&] { Reach(port_); }).empty());

  const auto second = StartServer(port_);
  EXPECT_EQ(Reach(port_)->Ask(Fact::kProcessId), second.id());
}

// A create on a server that stops meanwhile fails, or reaches the next server: no client waits for
// a connection that has ended, whether it was being made, greeted or asked when the server went.
TEST_P(Processes, LeaveNoClientWaitingForAServerThatStartsAndStopsQuickly) {
  constexpr int kClients = 2;
  constexpr int kCycles = 200;
  // Far longer than a create or a refusal takes, even on a loaded machine.
  constexpr std::uint64_t kStuckMilliseconds = 20'000;
  std::vector<std::atomic<int>> creates(kClients);
  std::atomic<bool> stop = false;
  std::vector<Mt::ScopedThread> clients;
  clients.reserve(kClients);
  for (int index = 0; index < kClients; ++index) {
    clients.push_back(RunOnThread([&, index] {
      while (!stop) {
        ErrorOf([&] { Reach(port_)->Nothing(); });
        ++creates[index];
      }
    }));
  }
  std::vector<int> seen(kClients, 0);
  std::vector<std::uint64_t> moved_at(kClients, GetTickCount64());
  for (int cycle = 0; cycle < kCycles; ++cycle) {
    {
      const auto server = Serve(port_);
      Sleep(40);  // The server's life, not a wait for anything.
    }
    Sleep(20);
    for (int index = 0; index < kClients; ++index) {
      if (const int count = creates[index]; count != seen[index]) {
        seen[index] = count;
        moved_at[index] = GetTickCount64();
      }
    }
    const auto stuck = std::find_if(moved_at.begin(), moved_at.end(), [&](std::uint64_t tick) {
      return GetTickCount64() - tick > kStuckMilliseconds;
    });
    if (stuck != moved_at.end()) {
      const auto index = stuck - moved_at.begin();
      ADD_FAILURE() << "client " << index << " waits after " << seen[index] << " creates";
      break;
    }
  }
  // Each goes on with a server that stays: none is left waiting for one of those before it.
  const auto server = Serve(port_);
  for (int index = 0; index < kClients; ++index) {
    const int before = creates[index];
    EXPECT_TRUE(Eventually([&] { return creates[index] > before + 1; }, kStuckMilliseconds))
        << "client " << index << " waits after " << before << " creates";
  }
  // Their threads end with an interruption, which also frees one that waits.
  stop = true;
}

// Each thread finds that the old connection has ended, however it reaches the new server: the
// proxy of the old one's object never becomes a proxy of the new one's.
TEST_P(Processes, GiveNoProxyOfAServerThatHasGoneToTheOneAfterIt) {
  enum class End { kKilled, kStopped, kStoppedHere };
  enum class First { kCreateOnOwnThread, kCreateOnNewThread, kCallOnNewThread };
  for (const End end : {End::kKilled, End::kStopped, End::kStoppedHere}) {
    for (const First first :
         {First::kCreateOnOwnThread, First::kCreateOnNewThread, First::kCallOnNewThread}) {
      SCOPED_TRACE(testing::Message()
                   << "end " << static_cast<int>(end) << ", first " << static_cast<int>(first));
      const BaseString port = NewPortName();
      std::optional<ChildProcess> server;
      FacePtr<BaseFace> here;
      const auto start = [&] {
        if (end == End::kStoppedHere) {
          here = Serve(port);
        } else {
          server.emplace(StartServer(port));
        }
        return end == End::kStoppedHere ? GetCurrentProcessId() : server->id();
      };
      start();
      const auto before = Reach(port);
      before->Nothing();
      switch (end) {
        case End::kKilled:
          server->Kill();
          break;
        case End::kStopped:
          server->CloseInput();
          EXPECT_EQ(server->Wait(), 0u);
          break;
        case End::kStoppedHere:
          here = nullptr;
          break;
      }
      const std::uint32_t second = start();

      FacePtr<Probe> after;
      switch (first) {
        case First::kCreateOnOwnThread:
          after = Reach(port);
          break;
        case First::kCreateOnNewThread:
          RunOnThread([&] { after = Reach(port); })->Join();
          break;
        case First::kCallOnNewThread:
          RunOnThread([&] {
            EXPECT_EQ(TextCodeOf([&] { before->Nothing(); }), L"conn-closed");
          })->Join();
          after = Reach(port);
          break;
      }
      EXPECT_FALSE(IsSameObject(after, before));
      EXPECT_EQ(after->Ask(Fact::kProcessId), second);
      for (int call = 0; call < 3; ++call) {
        EXPECT_FALSE(ErrorOf([&] { before->Nothing(); }).empty()) << call;
      }
      RunOnThread([&] {
        EXPECT_EQ(TextCodeOf([&] { before->Nothing(); }), L"conn-closed");
        EXPECT_EQ(after->Ask(Fact::kProcessId), second);
      })->Join();
      if (server) server->Kill();
    }
  }
}

/// A client that the test plays itself, one request at a time.
class RawClient {
 public:
  explicit RawClient(const BaseString& port)
      : channel_(Object::CreateObject<ClientPort>(port)->Connect(kProtocolVersion)) {}

  /// The id of the new object.
  std::uint64_t Create(const wchar_t* class_id) {
    ReadArchive reply = Exchange(Start(kCreate).WithString(class_id).WithString(Probe::kId));
    EXPECT_EQ(reply.ReadUInt32(), kReply);
    return reply.ReadUInt64();
  }
  /// The text code of the error, or an empty text.
  BaseString Call(std::uint64_t id, Probe::Method method) {
    ReadArchive reply = Exchange(CallRequest(id, method));
    if (reply.ReadUInt32() == kReply) return {};
    Error error;
    reply >> error;
    return error.layers().front().text;
  }
  void StartCall(std::uint64_t id, Probe::Method method) {
    channel_->Send(CallRequest(id, method).GetBinary());
  }

 private:
  enum Kind : std::uint32_t { kReply = 0, kCreate = 2, kCall = 4 };
  constexpr static std::uint32_t kEnglish = 1033;

  struct Request : WriteArchive {
    Request& WithString(const BaseString& text) {
      WriteString(text);
      return *this;
    }
  };

  Request Start(Kind kind) {
    Request request;
    request.WriteUInt32(next_call_id_);
    next_call_id_ += 2;
    request.WriteUInt32(kEnglish);
    request.WriteUInt32(kind);
    return request;
  }
  Request CallRequest(std::uint64_t id, Probe::Method method) {
    Request request = Start(kCall);
    request.WriteIdString(id, Probe::kId);
    request.WriteUInt32(method);
    request.AppendArchive(WriteArchive());  // No arguments.
    request.WriteUInt32(0);                 // No references.
    return request;
  }
  /// After the reply's call id and language.
  ReadArchive Exchange(const WriteArchive& request) {
    channel_->Send(request.GetBinary());
    Binary bytes;
    channel_->Receive(bytes);
    ReadArchive reply(bytes);
    reply.ReadUInt32();
    reply.ReadUInt32();
    return reply;
  }

  const FacePtr<Channel> channel_;
  std::uint32_t next_call_id_ = 0;
};

// TCP knows a client only by its address and process id. A connection that comes while the server
// still serves one that has closed is another client, whose ids start afresh.
TEST_P(Processes, GiveANewConnectionASideOfItsOwnWhileTheServerIsBusy) {
  using Mt::EventBasedBlocker;
  Gate::opened = Object::CreateObject<EventBasedBlocker>(EventBasedBlocker::kManualResetClassId);
  const ScopeExit forget_gate([] { Gate::opened = nullptr; });
  const auto server = Serve(port_);
  std::uint64_t gate = 0;
  {
    RawClient first(port_);
    EXPECT_EQ(first.Create(Probe::kClassId), 3u);
    gate = first.Create(kGateClassId);
    first.StartCall(gate, Probe::kBlock);
    ASSERT_TRUE(Gate::entered.Wait());
  }
  RawClient second(port_);
  EXPECT_EQ(second.Create(Probe::kClassId), 3u);
  EXPECT_EQ(second.Call(gate, Probe::kNothing), L"stb-not-exist-call");
  Gate::opened->Set();
  EXPECT_TRUE(Eventually([] { return ProbeImpl::Tell(Fact::kLiveProbes) == 1; }));
}

// Their channels all end with the server, and not one of the old proxies reaches the new one.
TEST_P(Processes, LetEveryThreadOfAClientNoticeThatItsServerHasGone) {
  constexpr int kThreads = 4;
  auto first = StartServer(port_);
  std::vector<FacePtr<Probe>> old_probes(kThreads);
  RunOnThreads(kThreads, [&](int index) {
    old_probes[index] = Reach(port_);
    old_probes[index]->Nothing();
  });
  // The threads' channels are kept: one as the last, the others in threads that still run.
  const Signal done;
  std::atomic<int> called = 0;
  std::vector<Mt::ScopedThread> callers;
  callers.reserve(kThreads);
  for (int index = 0; index < kThreads; ++index) {
    callers.push_back(RunOnThread([&, index] {
      old_probes[index]->Nothing();
      ++called;
      done.Wait();
      for (const FacePtr<Probe>& old : old_probes) {
        EXPECT_FALSE(ErrorOf([&] { old->Nothing(); }).empty());
      }
    }));
  }
  ASSERT_TRUE(Eventually([&] { return called == kThreads; }));
  first.Kill();
  const auto second = StartServer(port_);
  const auto fresh = Reach(port_);
  EXPECT_EQ(fresh->Ask(Fact::kProcessId), second.id());
  for (const FacePtr<Probe>& old : old_probes) EXPECT_FALSE(IsSameObject(old, fresh));
  done.Set();
  callers.clear();
  for (const FacePtr<Probe>& old : old_probes) {
    EXPECT_EQ(TextCodeOf([&] { old->Nothing(); }), L"conn-closed");
  }
}

// A thread's channel goes when it ends, and so does the server's thread for it. Only the last
// channel stays, since the server would otherwise let go of the proxy's object.
TEST_P(Processes, LetGoOfTheChannelsOfThreadsThatHaveEnded) {
  constexpr int kThreads = 200;
  for (const bool server_apart : {false, true}) {
    SCOPED_TRACE(server_apart ? "server apart" : "server here");
    const BaseString port = NewPortName();
    std::optional<ChildProcess> server;
    FacePtr<BaseFace> server_here;
    if (server_apart) {
      server.emplace(StartServer(port));
    } else {
      server_here = Serve(port);
    }
    FacePtr<Probe> shared;
    const auto call_on_host_threads = [&](int count) {
      for (int i = 0; i < count; ++i) std::thread([&] { shared->Nothing(); }).join();
    };
    std::thread([&] { shared = Reach(port); }).join();
    call_on_host_threads(5);  // What the first ones make is kept.
    const Census before;
    call_on_host_threads(kThreads);
    EXPECT_TRUE(Eventually([&] {
      const Census now;
      return now.threads <= before.threads + 2 && now.handles <= before.handles + 24;
    }));
    EXPECT_LT(Census().memory, before.memory + 1024 * 1024);
    shared->Nothing();
    shared = nullptr;
  }
}

// Threads that come and go keep one connection going: each of their channels joins it, and the
// one that goes last keeps it.
TEST_P(Processes, KeepOneConnectionForThreadsThatComeAndGo) {
  constexpr int kThreads = 8;
  constexpr int kRounds = 20;
  const auto server = StartServer(port_);
  const auto shared = Reach(port_);
  RunOnThreads(kThreads, [&](int index) {
    for (int round = 0; round < kRounds; ++round) {
      std::thread([&] {
        const auto own = Reach(port_);
        EXPECT_EQ(own->Bounce(Make<ProbeImpl>(), 2), 2u);
        EXPECT_EQ(shared->Bounce(own, 1), 1u);
        EXPECT_EQ(shared->Ask(Fact::kProcessId), server.id()) << index;
      }).join();
    }
  });
  EXPECT_EQ(shared->Ask(Fact::kLiveProbes), 1u);
}

// A side ends only once its peer has gone. Large messages in both directions keep a socket
// reading in mid-record, while the main thread asks for the side and host threads come and go:
// neither end may take that channel for a closed one, which would hand out the side's ids afresh.
TEST_P(Processes, KeepASideWhileLargeMessagesCrossIt) {
  constexpr int kRounds = 24;
  const auto server = StartServer(port_);
  const BaseString name = ClientName(port_);
  const auto connect_side = [&] {
    FacePtr<BaseFace> side;
    Object::CreateObject<Object::Remote::ClientFactory>()->ConnectSide(side, name, nullptr,
                                                                       kProtocolVersion);
    return side;
  };
  const FacePtr<BaseFace> side = connect_side();
  const auto kept = Make<ProbeImpl>();
  FacePtr<Probe> shared;
  const Signal started;
  std::atomic<bool> done = false;
  const auto going_on = [&] { return !done && !HasFailure(); };
  // The only channel of the main thread's side, and in mid-message most of the time.
  const auto sending = RunOnThread([&] {
    const ScopeExit stop([&] { done = true; });
    shared = Reach(port_);
    shared->Keep(kept);
    started.Set();
    for (int round = 0; round < kRounds && !HasFailure(); ++round) {
      const Value value(Noise((200 << 10) + round * (25 << 10), round));
      ASSERT_TRUE(shared->Echo(value) == value) << round;
    }
  });
  ASSERT_TRUE(started.Wait());
  // Each one's channel is accepted beside the one in mid-message.
  const auto coming_and_going = RunOnThread([&] {
    while (going_on()) {
      std::thread([&] {
        const auto own = Reach(port_);
        const auto mine = Make<ProbeImpl>();
        own->Keep(mine);
        EXPECT_TRUE(IsSameObject(own->GetKept(), mine));
        EXPECT_TRUE(IsSameObject(shared->GetKept(), kept));
      }).join();
    }
  });
  int asks = 0;
  for (; going_on(); ++asks) EXPECT_EQ(connect_side(), side) << asks;
  coming_and_going->Join();
  sending->Join();
  EXPECT_TRUE(IsSameObject(shared->GetKept(), kept));
  shared = nullptr;
}

// OpenSSL would keep every session of an SSL server for resumption, which no client of ours asks
// for. The other transports show that the server itself keeps nothing per channel.
TEST_P(Processes, KeepTheServersMemoryFlatOverThousandsOfChannels) {
  constexpr int kThreads = 4;
  constexpr int kChannelsEach = 750;
  auto server = ChildProcess::Start("MeasuredServer", {port_});
  ASSERT_EQ(server.ReadLine(), "ready");
  const auto memory = [&] {
    server.Write("\n");
    return std::stoull(server.ReadLine());
  };
  const auto client = Object::CreateObject<ClientPort>(port_);
  const auto open_channels = [&](int count) {
    RunOnThreads(kThreads, [&](int /*index*/) {
      for (int i = 0; i < count; ++i) client->Connect(kProtocolVersion);
    });
  };
  open_channels(50);
  const std::uint64_t before = memory();
  open_channels(kChannelsEach);
  // The server's threads may still be letting their channels go.
  std::uint64_t after = 0;
  EXPECT_TRUE(Eventually([&] { return (after = memory()) < before + (1 << 20); }))
      << before << " bytes before, " << after << " after";
  server.CloseInput();
  EXPECT_EQ(server.Wait(), 0u);
}

TEST_P(Processes, ExitWhileTheyServeAndAreConnected) {
  const auto server = Serve(port_);
  EXPECT_EQ(ChildProcess::Start("ExitingHost", {NewPortName(), port_}).Wait(), 0u);
  EXPECT_TRUE(Eventually([] { return ProbeImpl::Tell(Fact::kLiveProbes) == 0; }));
}

TEST_P(Processes, CanUseTheExampleServer) {
  // The example finds the certificate beside its own file, and the libraries through the path.
  const Installation installation;
  SetEnvironmentVariableW(L"PATH", BuildFile(L"").c_str());
  ChildProcess serve(installation.folder().CopyFromBuild(L"serve.exe"), {port_});
  ASSERT_TRUE(Eventually([&] {
    return ErrorOf([&] { Object::CreateObject<ClientPort>(port_)->Connect(2); }).empty();
  }));

  const auto file = Object::CreateObject<BaseFace>(ClientName(port_, L"CID_Io::Memory::File"));
  EXPECT_EQ(CodeOf([&] { Reach(port_); }), ErrorCode::kNotFound);
  serve.CloseInput();
  EXPECT_EQ(serve.ReadToEnd(), "ready\n");
  EXPECT_EQ(serve.Wait(), 0u);
}

INSTANTIATE_TEST_SUITE_P(, Processes, AllTransports());

TEST(PipeProcesses, ServeEachCallerInItsSession) {
  const BaseString port = BaseString::JoinWithBar(Object::Remote::kLocalProtocol, UniquePipeName());
  const auto server = StartServer(port);
  const auto probe = Reach(port, kSessionClassId);
  RunOnThreads(2, [&](int index) {
    const std::uint32_t id = 40 + index;
    Object::CreateObject<System::Session::Creator>()->Create(Value(id))->MakeCurrent();
    EXPECT_EQ(probe->Ask({}), id);
  });
  DWORD own = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &own);
  EXPECT_EQ(probe->Ask({}), own);
}

/// Remembers in which session it was asked to let a client connect, and allows everything.
struct SessionPolicy : Faces<Object::Remote::AccessPolicy> {
  bool AllowConnect(const BaseString& /*key*/) override {
    asked_in =
        Object::CreateObject<System::Session::Creator>()->Create({})->GetId().GetNumber("test");
    return true;
  }
  bool AllowCreate(const BaseString& /*key*/, const BaseString& /*class_id*/) override {
    return true;
  }
  bool AllowUse(const BaseString& /*key*/, const FacePtr<BaseFace>& /*object*/,
                const BaseString& /*interface_id*/) override {
    return true;
  }
  bool AllowCall(const BaseString& /*key*/, const FacePtr<BaseFace>& /*object*/,
                 const BaseString& /*interface_id*/, std::uint32_t /*method*/) override {
    return true;
  }

  std::atomic<std::uint32_t> asked_in = 0;
};

TEST(PipeProcesses, AdmitEachCallerInItsSession) {
  const BaseString port = BaseString::JoinWithBar(L"Win32::PROTOCOL_NPIPE", UniquePipeName());
  const auto policy = Make<SessionPolicy>();
  FacePtr<BaseFace> server;
  Object::CreateObject<Object::Remote::ServerFactory>()->CreateServer(
      server, Object::Remote::ServerName(port), policy);
  RunOnThread([&] {
    Object::CreateObject<System::Session::Creator>()->Create(Value(47u))->MakeCurrent();
    Object::CreateObject<Probe>(Object::Remote::ClientName(port, Probe::kClassId))->Nothing();
  })->Join();
  EXPECT_EQ(policy->asked_in, 47u);
}

TEST(PipeProcesses, ConnectWhenEitherMayOpenTheOther) {
  const struct {
    bool server_opens;
    bool client_opens;
  } cases[] = {{true, false}, {false, true}, {false, false}};
  for (const auto& [server_opens, client_opens] : cases) {
    const BaseString port = BaseString::JoinWithBar(L"Win32::PROTOCOL_NPIPE", UniquePipeName());
    const auto server = StartServer(port, server_opens ? Arguments() : Arguments{L"closed"});
    std::optional<ImportHook> closed;
    if (!client_opens) closed.emplace("OpenProcess", OpenNoProcess);
    // Neither could then watch the other's thread, and every callback would be interrupted.
    if (server_opens || client_opens) {
      EXPECT_EQ(Reach(port)->Bounce(Make<ProbeImpl>(), 3), 3u);
    } else {
      EXPECT_EQ(TextCodeOf([&] { Reach(port); }), L"ka-hshake-fail");
    }
  }
}

TEST(PipeProcesses, GreetAtMost64PeersAtOnce) {
  const BaseString name = UniquePipeName();
  const auto server = StartServer(BaseString::JoinWithBar(L"Win32::PROTOCOL_NPIPE", name));
  // Each of them takes an instance that a thread greets, and the last the spare instance.
  std::vector<RawPipe> silent;
  while (silent.size() < 100 && WaitNamedPipeW(RawPipe::PathOf(name).c_str(), 2000)) {
    silent.push_back(RawPipe::Open(name));
  }
  EXPECT_EQ(silent.size(), 65u);
}

TEST(PipeProcesses, AllowOneServerOfANameOnTheMachine) {
  const BaseString name = UniquePipeName();
  const BaseString port = BaseString::JoinWithBar(L"Win32::PROTOCOL_NPIPE", name);
  const auto server = StartServer(port);
  EXPECT_EQ(TextCodeOf([&] { Serve(port); }), BaseString::FromFormat(L"srvdup(%s)", name));
}

}  // namespace
}  // namespace test
