#include <windows.h>

#include <algorithm>
#include <set>

#include "support/process_threads.h"
#include "support/scenario.h"
#include "zv/io/memory.h"
#include "zv/remote/proxy_stub.h"

namespace test {
namespace {

class RemoteCall : public testing::Test {
 protected:
  FacePtr<BaseFace> server_ = StartServer();
  FacePtr<Probe> probe_ = RemoteProbe();
};

TEST_F(RemoteCall, CarriesArgumentsAndResults) {
  EXPECT_NE(probe_->Ask(Fact::kThreadId), GetCurrentThreadId());
  for (const Value& value :
       {Value(), Value(7U), Value(BaseString(L"\u0416uk")), Value(Noise(70000)),
        Value(Handle{0x1122334455667788}), Value(FacePtr<BaseFace>())}) {
    EXPECT_TRUE(probe_->Echo(value) == value) << static_cast<int>(value.type());
  }
  BaseString text = L"in";
  EXPECT_EQ(probe_->Append(text, L"/out"), 2U);
  EXPECT_EQ(text, L"in/out");
}

TEST_F(RemoteCall, ThrowsWhatTheMethodThrewAndKeepsItsChannel) {
  Error thrown = Error::WithInternalLayer("broke(%d)", "probe", 5);
  thrown.AddLayer(ErrorCode::kContext, L"while testing");
  EXPECT_EQ(ErrorOf([&] { probe_->Fail(thrown, nullptr); }).layers(), thrown.layers());
  EXPECT_EQ(TextCodeOf([&] { probe_->Fail({}, nullptr); }), L"exception(no layers)");
  EXPECT_EQ(CodeOf([] { RemoteProbe(L"CID_Nobody"); }), ErrorCode::kNotFound);
  probe_->Nothing();
  EXPECT_EQ(memory::CountConnections(), 1);
}

TEST_F(RemoteCall, RefusesObjectsThatCannotTravel) {
  const auto create = [](const BaseString& class_id, const wchar_t* interface_id) {
    return TextCodeOf(
        [&] { Object::CreateObject(ClientName(memory::PortName(), class_id), interface_id); });
  };
  EXPECT_EQ(create(Io::Memory::kFileClassId, Io::File::kId), L"stub-no-iface(IID_Io::File)");
  EXPECT_EQ(create(ProxyClassName(Probe::kId), Probe::kId), L"prx-unbound");
  EXPECT_EQ(create(ProxyClassName(BaseFace::kId), BaseFace::kId), L"prx-unbound");

  const auto file =
      Object::CreateObject<BaseFace>(ClientName(memory::PortName(), Io::Memory::kFileClassId));
  EXPECT_FALSE(Query<Io::File>(file));
}

TEST_F(RemoteCall, NestsCallbacksOnOneThreadAtEachEnd) {
  EXPECT_EQ(probe_->Bounce(Make<ProbeImpl>(), 41), 41U);

  const std::uint32_t serving_thread = probe_->Ask(Fact::kThreadId);
  std::pair<DWORD, DWORD> threads;
  probe_->Bounce(Make<Hook>([&] {
                   threads = {GetCurrentThreadId(), probe_->Ask(Fact::kThreadId)};
                 }),
                 1);
  EXPECT_EQ(threads.first, GetCurrentThreadId());
  EXPECT_EQ(threads.second, serving_thread);
  EXPECT_EQ(memory::CountConnections(), 1);
  EXPECT_EQ(LiveProbes(), 1U);
}

TEST_F(RemoteCall, EndsEndlessNestingBeforeTheStackDoes) {
  EXPECT_EQ(CodeOf([&] { probe_->Bounce(Make<ProbeImpl>(), 0xFFFFFFFF); }), ErrorCode::kMalformed);
  EXPECT_EQ(LiveProbes(), 1U);

  std::wstring name;
  for (int i = 0; i < 20'000; ++i) name += L"Object::Remote::CLIENT|()";
  EXPECT_EQ(CodeOf([&] { RemoteProbe(BaseString(name + Probe::kClassId)); }),
            ErrorCode::kMalformed);
  EXPECT_TRUE(RemoteProbe(BaseString(name.substr(0, 25 * 100) + Probe::kClassId)));
  EXPECT_EQ(memory::CountConnections(), 1);
}

TEST_F(RemoteCall, RunsInTheCallersLanguage) {
  SetLanguage(1049);
  EXPECT_EQ(probe_->Ask(Fact::kLanguageId), 1049U);

  struct Translator : ProbeImpl {
    std::uint32_t Bounce(const FacePtr<Probe>& other, std::uint32_t language) override {
      SetLanguage(language);
      return other->Ask(Fact::kLanguageId);
    }
  };
  EXPECT_EQ(ThroughServer(Make<Translator>())->Bounce(Make<ProbeImpl>(), 1031), 1031U);
  EXPECT_EQ(Nls::GetCurrentLangId(), 1049U);
  EXPECT_EQ(probe_->Ask(Fact::kLanguageId), 1049U);
}

TEST_F(RemoteCall, GivesEachThreadAChannelThatEndsWithItUnlessItIsTheLast) {
  std::uint32_t served_by[3];
  RunOnThreads(3, [&](int index) {
    served_by[index] = probe_->Ask(Fact::kThreadId);
    EXPECT_EQ(probe_->Ask(Fact::kThreadId), served_by[index]);
  });
  EXPECT_EQ(std::set(served_by, served_by + 3).size(), 3U);
  // Both ends of this thread's channel are left.
  EXPECT_TRUE(Eventually([] { return memory::CountOpenChannels() == 2; }));

  // The last channel keeps the server's objects, though its thread has ended.
  FacePtr<Probe> other_client;
  const BaseString port = memory::PortName(L"s", L"other");
  RunOnThreads(1, [&](int) { other_client = RemoteProbe(Probe::kClassId, port); });
  EXPECT_EQ(memory::CountOpenChannels(), 4);
  RunOnThreads(1, [&](int) { other_client->Nothing(); });
  EXPECT_TRUE(Eventually([] { return memory::CountOpenChannels() == 4; }));
  EXPECT_EQ(LiveProbes(), 2U);
  other_client->Nothing();
  EXPECT_EQ(memory::CountOpenChannels(), 6);

  probe_ = nullptr;
  other_client = nullptr;
  EXPECT_TRUE(Eventually([] { return memory::CountOpenChannels() == 0; }));
}

TEST_F(RemoteCall, ConnectsAgainAfterItsChannelHasFailed) {
  // This channel keeps the objects, once it has joined the connection. Until its call returns it
  // may still be in its hello, and the failure of this thread's, the only other one, ends all.
  const Signal joined;
  const Signal done;
  const Mt::ScopedThread other = RunOnThread([&] {
    probe_->Nothing();
    joined.Set();
    done.Wait();
  });
  const ScopeExit finish([&] { done.Set(); });
  ASSERT_TRUE(joined.Wait());
  EXPECT_EQ(memory::CountOpenChannels(), 4);
  const struct {
    void (*fail)();
    const wchar_t* code;
  } cases[] = {{memory::FailNextSend, L"send-failed"},
               {memory::FailNextReceive, L"receive-failed"}};
  for (const auto& failure : cases) {
    const int connections = memory::CountConnections();
    failure.fail();
    EXPECT_EQ(TextCodeOf([&] { probe_->Echo(Value(Make<ProbeImpl>())); }), failure.code);
    EXPECT_EQ(LiveProbes(), 1U);
    EXPECT_EQ(probe_->Bounce(Make<ProbeImpl>(), 2), 2U);
    EXPECT_EQ(memory::CountConnections(), connections + 1);
  }
}

/// A second thread's call, whose hello the server has answered and whose request is on its way,
/// while the server's thread for it is held before it takes the request up.
class HeldCall : public RemoteCall {
 protected:
  void SetUp() override {
    memory::HoldGreetings(held_);
    const int messages = memory::CountMessages();
    second_ = RunOnThread([&] { second_code_ = TextCodeOf([&] { probe_->Nothing(); }); });
    ASSERT_TRUE(Eventually([&] { return memory::CountMessages() == messages + 1; }));
  }
  void TearDown() override { held_->Set(); }

  /// The channel of this thread, which holds the objects, fails.
  void FailFirstChannel() {
    memory::FailNextSend();
    EXPECT_EQ(TextCodeOf([&] { probe_->Nothing(); }), L"send-failed");
  }
  /// What the second call threw, once the server has taken it up.
  BaseString FinishSecond() {
    held_->Set();
    second_->Join();
    return second_code_;
  }

  const FacePtr<Mt::EventBasedBlocker> held_ =
      Object::CreateObject<Mt::EventBasedBlocker>(Mt::EventBasedBlocker::kManualResetClassId);
  BaseString second_code_ = L"unfinished";
  Mt::ScopedThread second_;
};

TEST_F(HeldCall, KeepsTheObjectsUntilTheAnsweredChannelIsTakenUp) {
  // Only after the first channel's serving thread has ended.
  const DWORD serving_thread = probe_->Ask(Fact::kThreadId);
  FailFirstChannel();
  ASSERT_TRUE(Eventually([&] { return std::ranges::count(ListThreads(), serving_thread) == 0; }));
  EXPECT_EQ(FinishSecond(), L"") << "the other channel must meet the side that it joined";
  EXPECT_EQ(probe_->Bounce(Make<ProbeImpl>(), 3), 3U);
  EXPECT_EQ(LiveProbes(), 1U);
  EXPECT_EQ(memory::CountOpenChannels(), 4);
}

TEST_F(HeldCall, LetsAChannelThatConnectsMeanwhileJoinTheSameSide) {
  // At both ends the third channel belongs to the side of the other two, so it reaches the objects,
  // and what it creates is not taken for one of them.
  const DWORD serving_thread = probe_->Ask(Fact::kThreadId);
  FailFirstChannel();
  ASSERT_TRUE(Eventually([&] { return std::ranges::count(ListThreads(), serving_thread) == 0; }));
  memory::HoldGreetings(nullptr);  // The second stays held.
  BaseString third_code = L"unfinished";
  bool mistaken = true;
  RunOnThread([&] {
    third_code = TextCodeOf([&] {
      const FacePtr<Probe> created = RemoteProbe();
      mistaken = IsSameObject(created, probe_);
      probe_->Nothing();
    });
  })->Join();
  EXPECT_EQ(third_code, L"") << "the third channel must meet the side of the other two";
  EXPECT_FALSE(mistaken) << "a new object must not come back as another one's proxy";
  EXPECT_EQ(FinishSecond(), L"");
  EXPECT_EQ(probe_->Bounce(Make<ProbeImpl>(), 3), 3U);
  EXPECT_TRUE(Reaches(Fact::kLiveProbes, 1));
}

TEST_F(HeldCall, KeepsTheSideThatWasLiveAtTheAnswer) {
  // The first channel closes after the answer, and its serving thread notices only once the second
  // has been taken up.
  const auto late =
      Object::CreateObject<Mt::EventBasedBlocker>(Mt::EventBasedBlocker::kManualResetClassId);
  memory::HoldEnds(late);
  const ScopeExit release([&] { late->Set(); });
  FailFirstChannel();
  EXPECT_EQ(FinishSecond(), L"") << "the second channel must meet the side it was answered for";
  late->Set();
  EXPECT_EQ(probe_->Bounce(Make<ProbeImpl>(), 3), 3U);
  EXPECT_TRUE(Reaches(Fact::kLiveProbes, 1));
}

TEST_F(RemoteCall, FailsAsAWholeWhenTheChannelFailsInsideIt) {
  const auto swallow_failure = Make<Hook>([&] {
    memory::FailNextSend();
    EXPECT_EQ(TextCodeOf([&] { probe_->Nothing(); }), L"send-failed");
  });
  EXPECT_EQ(TextCodeOf([&] { probe_->Bounce(swallow_failure, 1); }), L"send-failed");
  EXPECT_EQ(memory::CountConnections(), 1) << "the callback's reply must not open a channel";
  EXPECT_TRUE(Reaches(Fact::kLiveProbes, 1)) << "the last channel takes the server's objects along";
  EXPECT_EQ(TextCodeOf([&] { probe_->Nothing(); }), L"conn-closed");
}

TEST_F(RemoteCall, EndsAChannelThatFailedDuringACallback) {
  struct Unlucky : ProbeImpl {
    void Keep(const FacePtr<Probe>& other) override {
      memory::FailNextSend();
      EXPECT_EQ(TextCodeOf([&] { other->Nothing(); }), L"send-failed");
      EXPECT_EQ(TextCodeOf([&] { other->Nothing(); }), L"conn-closed");
    }
  };
  const FacePtr<Probe> unlucky = ThroughServer(Make<Unlucky>());
  EXPECT_EQ(TextCodeOf([&] { unlucky->Keep(Make<ProbeImpl>()); }), L"closed");
  EXPECT_TRUE(Reaches(Fact::kLiveProbes, 0));
}

TEST_F(RemoteCall, CanBeInterrupted) {
  const auto current = Mt::CurrentThread::Get();
  FacePtr<Probe> second = RemoteProbe();
  current->GetThread()->Interrupt();
  second = nullptr;
  EXPECT_EQ(LiveProbes(), 1U) << "a release is sent all the same";
  EXPECT_EQ(CodeOf([&] { probe_->Nothing(); }), ErrorCode::kInterrupted);
  probe_->Nothing();
  EXPECT_EQ(memory::CountConnections(), 1);

  const Mt::ScopedThread caller =
      RunOnThread([&] { EXPECT_EQ(CodeOf([&] { probe_->Block(); }), ErrorCode::kInterrupted); });
  ASSERT_TRUE(Reaches(Fact::kBlockedCalls, 1));
  caller->Interrupt();
  caller->Join();
  probe_ = nullptr;
  EXPECT_TRUE(Reaches(Fact::kInterruptedCalls, 1)) << "releasing an object ends the calls into it";
}

}  // namespace
}  // namespace test
