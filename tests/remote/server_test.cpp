/*
 * Exercises the life of a server: when its port is taken and freed, when it gives up a client's
 * objects, and how it stops while work is in progress. Releasing the last reference to the server
 * stops it, and the tests do that during blocked calls, new connections, a flood of requests and
 * even from within a request. Since everything shares one process, a leak shows up in the count of
 * live probes and a stop that never finishes hangs the test. The last tests signal that a caller
 * is gone and expect its running work to be interrupted.
 */
#include "support/child_process.h"
#include "support/wire.h"
#include "zv/runtime/weak_ptr.h"

namespace test {
namespace {

TEST(RemoteServer, ListensFromItsCreationUntilItsRelease) {
  // The port's name may stand in one pair of parentheses, in two or in none.
  for (const wchar_t* format : {L"%s|(%s)", L"%s|((%s))", L"%s|%s"}) {
    const auto server = Object::CreateObject<BaseFace>(
        BaseString::FromFormat(format, L"Object::Remote::SERVER", memory::PortName()));
    RemoteProbe()->Nothing();
    EXPECT_EQ(TextCodeOf([] { StartServer(); }), L"port-in-use");
  }
  // Each server is released at once, so the next would fail with port-in-use if a stop freed the
  // port late.
  for (int i = 0; i < 20; ++i) StartServer();
  EXPECT_EQ(TextCodeOf([] { RemoteProbe(); }), L"no-server");
}

TEST(RemoteServer, ReleasesAClientsObjectsWithItsLastChannel) {
  const auto server = StartServer();
  const FacePtr<Probe> strangers = RemoteProbe(Probe::kClassId, memory::PortName(L"s", L"other"));
  RawPeer first = RawPeer::Connect();
  RawPeer second = RawPeer::Connect();
  // Uses id 3 on the second channel, although the object is created on the first: the channels of
  // one client share its objects.
  const Wire call = Wire(kCall, 0).Ref(3).U32(Probe::kKeep).Nested().U32(1).Ref(2);
  first.Exchange(Wire(kCreate, 0).Str(Probe::kClassId).Str(Probe::kId).bytes());
  second.Exchange(call.bytes());

  first = {};
  // The first channel must be gone before the next call can prove that the objects depend on the
  // last channel and not on the one that made them.
  ASSERT_TRUE(Eventually([] { return memory::CountOpenChannels() == 4; }));
  EXPECT_ANSWER(second, call, Wire(kReply, 0).Nested().U32(0).U32(0));
  second = {};
  // The stranger's probe is the one left, although it came in through the same port.
  EXPECT_TRUE(Reaches(Fact::kLiveProbes, 1));
  strangers->Nothing();
}

TEST(RemoteServer, StopsItsCallsAndFreesItsPortWhileAProxyLivesOn) {
  auto server = StartServer();
  const auto shared = Object::CreateObject<Probe>(Probe::kSharedClassId);
  RemoteProbe(Probe::kSharedClassId)->Keep(Make<ProbeImpl>());
  const Mt::ScopedThread caller =
      RunOnThread([] { EXPECT_FALSE(ErrorOf([] { RemoteProbe()->Block(); }).empty()); });
  ASSERT_TRUE(Reaches(Fact::kBlockedCalls, 1));

  server = nullptr;
  // Checked without waiting: the blocked call has been interrupted by the time the release
  // returns.
  EXPECT_EQ(ProbeImpl::Tell(Fact::kInterruptedCalls), 1U);
  caller->Join();
  // The shared probe is the one left. It still holds a proxy of the client's object, yet that
  // object is gone, so the end of a connection frees what the peer was holding.
  EXPECT_EQ(LiveProbes(), 1U);
  server = StartServer();
  RemoteProbe()->Nothing();
}

TEST(RemoteServer, StopsWhileClientsConnect) {
  for (int round = 0; round < 10; ++round) {
    auto server = StartServer();
    const int connections = memory::CountConnections();
    RunOnThreads(4, [&](int index) {
      if (index == 0) {
        // Waits for one more connection in each round, so the stop falls at a different moment
        // every time.
        EXPECT_TRUE(Eventually([&] { return memory::CountConnections() > connections + round; }));
        server = nullptr;
        return;
      }
      const BaseString port = memory::PortName(L"s", BaseString::FromFormat(L"%d", index));
      // Any other outcome, success included, leads to another attempt, which keeps connections
      // coming until the server is gone.
      while (TextCodeOf([&] { RemoteProbe(Probe::kClassId, port); }) != L"no-server") {
      }
    });
    EXPECT_EQ(LiveProbes(), 0U);
  }
}

TEST(RemoteServer, StopsWhileAClientFloodsIt) {
  for (const std::uint32_t callbacks : {0, 1}) {
    auto server = StartServer();
    const RawPeer client = RawPeer::Connect();
    client.Exchange(Wire(kCreate, 0).Str(Probe::kClassId).Str(Probe::kId).bytes());
    // With a callback that is never answered, the flood arrives as nested requests.
    client.Exchange(Wire(kCall, 2)
                        .Ref(3)
                        .U32(Probe::kBounce)
                        .Nested(Wire().U32(callbacks))
                        .U32(1)
                        .Ref(2)
                        .bytes());

    const Binary request = Wire(kAcquire, 4).Ref(3).bytes();
    const Signal flooding;
    const Mt::ScopedThread flood = RunOnThread([&] {
      // Sends without reading a single answer, so the stop must not depend on the client taking
      // its replies.
      for (int i = 0; i < 2000; ++i) client.channel->Send(request);
      flooding.Set();
      // Goes on until an exchange fails, which is how this thread learns of the stop. Without
      // that, the Join below would never return.
      while (ErrorOf([&] { client.Exchange(request); }).empty()) {
      }
    });
    ASSERT_TRUE(flooding.Wait());
    server = nullptr;
    EXPECT_EQ(LiveProbes(), 0U);
    flood->Join();
  }
}

TEST(RemoteServer, CanBeStoppedByOneOfItsOwnRequests) {
  auto server = StartServer();
  // The release runs on a thread that the server itself uses, so stopping must not wait for that
  // thread to end.
  const FacePtr<Probe> stopper = ThroughServer(Make<Hook>([&] { server = nullptr; }));
  RunOnThreads(1, [](int) { RemoteProbe(); });
  stopper->Nothing();
  // The request is still finishing when its reply arrives, hence the wait for the count.
  EXPECT_TRUE(Reaches(Fact::kLiveProbes, 0));
  EXPECT_FALSE(ErrorOf([&] { stopper->Nothing(); }).empty());
}

CHILD_PROGRAM(ExitWhileConnected) {
  static FacePtr<BaseFace> server = StartServer();
  static const FacePtr<Probe> strong = RemoteProbe();
  static WeakPtr<Probe> weak;
  // Statics are destroyed in the reverse order of their construction. This one goes first, while
  // weak still refers to it, so the weakening happens during exit with the server still there.
  static const FacePtr<Probe> weakened_at_exit = RemoteProbe();
  weak = weakened_at_exit;
  return 7;
}

TEST(RemoteServer, LetsItsProcessExit) {
  EXPECT_EQ(ChildProcess::Start("ExitWhileConnected").Wait(), 7U);
}

class WatchDog : public testing::Test {
 protected:
  // Runs after the members are initialized, so the event exists by now, and it is offered before a
  // test connects its first client.
  WatchDog() { memory::OfferWatchObject(caller_gone_); }

  const FacePtr<Mt::EventBasedBlocker> caller_gone_ =
      Object::CreateObject<Mt::EventBasedBlocker>(Mt::EventBasedBlocker::kManualResetClassId);
  const FacePtr<BaseFace> server_ = StartServer();
};

TEST_F(WatchDog, InterruptsTheWorkForACallerThatIsGone) {
  const FacePtr<Probe> probe = RemoteProbe();
  const Mt::ScopedThread killer = RunOnThread([&] {
    EXPECT_TRUE(Reaches(Fact::kBlockedCalls, 1));
    caller_gone_->Set();
  });
  EXPECT_EQ(CodeOf([&] { probe->Block(); }), ErrorCode::kInterrupted);
  // A manual reset event stays set, so this request is interrupted as well, without ever having
  // waited.
  EXPECT_EQ(CodeOf([&] { probe->Block(); }), ErrorCode::kInterrupted) << "gone before the request";
}

TEST_F(WatchDog, LetsNoInterruptionReachTheNextRequest) {
  const auto current = Mt::CurrentThread::Get();
  const FacePtr<Probe> probe = ThroughServer(Make<Hook>([&] {
    // Each call ends with an interruption pending, so from the second one on this checks that it
    // was cleared in between.
    EXPECT_FALSE(current->IsInterrupted());
    current->GetThread()->Interrupt();
  }));
  for (int i = 0; i < 3; ++i) probe->Nothing();
  // One connection carried all the calls, so the interruption was not avoided by opening a new
  // one.
  EXPECT_EQ(memory::CountConnections(), 1);
}

}  // namespace
}  // namespace test
