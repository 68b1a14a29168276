// Remote objects between real processes.

#include <atomic>
#include <set>

#include "net/fixtures.h"
#include "support/child_process.h"
#include "support/probe.h"
#include "zv/remote/client.h"
#include "zv/remote/server.h"
#include "zv/runtime/factory.h"
#include "zv/system/session.h"

namespace test {
namespace {

using Object::Remote::ClientName;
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

/// Its exit code is the number of probes that outlive its server.
CHILD_PROGRAM(Server) {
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

ChildProcess StartServer(const BaseString& port) {
  auto child = ChildProcess::Start("Server", {port});
  EXPECT_EQ(child.ReadLine(), "ready");
  return child;
}

class Processes : public OverEachTransport {
 protected:
  const BaseString port_ = NewPortName();
};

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

TEST(PipeProcesses, AllowOneServerOfANameOnTheMachine) {
  const BaseString name = UniquePipeName();
  const BaseString port = BaseString::JoinWithBar(L"Win32::PROTOCOL_NPIPE", name);
  const auto server = StartServer(port);
  EXPECT_EQ(TextCodeOf([&] { Serve(port); }), BaseString::FromFormat(L"srvdup(%s)", name));
}

}  // namespace
}  // namespace test
