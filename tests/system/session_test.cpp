#include "zv/system/session.h"

#include <windows.h>

#include <climits>

#include "probes.h"
#include "stand_ins.h"
#include "zv/system/activity_monitor.h"
#include "zv/system/log.h"
#include "zv/system/notification_source.h"

namespace test {
namespace {

using System::Session;
/// The logon state and the connection state, as the numbers that hosts know.
using Pair = std::pair<std::uint32_t, std::uint32_t>;

constexpr std::uint32_t kSessionId = 7;

FacePtr<Session> Open(const Value& selector = Value(kSessionId)) {
  return Object::CreateObject<Session::Creator>()->Create(selector);
}

template <class T>
Pair StateOf(const FacePtr<T>& object) {
  const Session::State state = object->GetState();
  return {static_cast<std::uint32_t>(state.logon), static_cast<std::uint32_t>(state.connection)};
}

void Change(WPARAM change, std::uint32_t id = kSessionId) {
  SendToMonitor(WM_WTSSESSION_CHANGE, change, id);
}

bool WouldBlock(const FacePtr<Session::Blocker>& blocker) {
  return WaitForSingleObject(Query<Win32::BlockerInfo>(blocker)->GetHandle(), 0) == WAIT_TIMEOUT;
}

TEST(Session, IsOneObjectForEachId) {
  std::vector<FacePtr<Session>> sessions(6);
  RunOnThreads(6, [&](int index) { sessions[index] = Open(Value(index % 2U)); });
  for (std::uint32_t index = 0; index < sessions.size(); ++index) {
    EXPECT_EQ(sessions[index], sessions[index % 2]);
    EXPECT_EQ(sessions[index]->GetId(), Value(index % 2));
  }
  const auto open_by_name = [] { Open(Value(BaseString(L"console"))); };
  EXPECT_EQ(TextCodeOf(open_by_name), L"bad val type 1");
  EXPECT_EQ(TagOf(open_by_name), L"session");
}

TEST(Session, TheCurrentOneComesFromTheProcessAndIsInherited) {
  DWORD own = 0;
  ASSERT_TRUE(ProcessIdToSessionId(GetCurrentProcessId(), &own));
  EXPECT_EQ(Open({})->GetId(), Value(own));
  EXPECT_FALSE(GetCurrentThreadValue(L"TID_System::Session").empty());

  const std::uint32_t objects = LiveObjects::Count().zvbase;
  Open()->MakeCurrent();
  EXPECT_EQ(LiveObjects::Count().zvbase, objects);
  RunOnThread([] {
    RunOnThread([] { EXPECT_EQ(Open({})->GetId(), Value(kSessionId)); })->Join();
    Open(Value(99U))->MakeCurrent();
  })->Join();
  EXPECT_EQ(Open({})->GetId(), Value(kSessionId));
}

TEST(Session, TheCurrentIdIsZeroWhenWindowsCannotTell) {
  const ImportHook<DWORD()> no_such_process("GetCurrentProcessId", [] { return 0xFFFFFF0; });
  EXPECT_EQ(Open({})->GetId(), Value(0U));
}

TEST(Session, ABrokenLibraryIsReported) {
  const LoadedAsWtsapi32 without_functions(L"libwinpthread-1.dll");
  EXPECT_EQ(TextCodeOf([] { Open(); }), L"wtsexp:WTSQuerySessionInformationW:err127");
  EXPECT_EQ(TagOf([] { Open(); }), L"session");
}

TEST(Session, WithoutTheLibraryItIsDisconnected) {
  const ImportHook<decltype(LoadLibraryExW)> absent("LoadLibraryExW",
                                                    [](auto...) { return nullptr; });
  EXPECT_EQ(StateOf(Open()), Pair(0, 2));
}

CHILD_PROGRAM(ExitWithEverythingAlive) {
  static const auto monitor = Object::CreateObject<System::ActivityMonitor>();
  static const auto blocker = Open({})->CreateBlocker();
  static const auto log = Object::CreateObject<System::Log::Default>()->Get();
  monitor->Observe(Query<Event::Observer>(blocker), {});
  if (!arguments.empty()) ExitProcess(0);
  return 0;
}

TEST(Session, AHostMayExitWhileItHoldsEverything) {
  EXPECT_EQ(ChildProcess::Start("ExitWithEverythingAlive").Wait(), 0U);
  EXPECT_EQ(ChildProcess::Start("ExitWithEverythingAlive", {L"at once"}).Wait(), 0U);
}

class SessionState : public testing::Test {
 protected:
  FakeTerminalServer server_;
  const FacePtr<Recorder> observer_ = Make<Recorder>();
};

TEST_F(SessionState, IsLearntFromTheTerminalServices) {
  using Answer = FakeTerminalServer::Answer;
  const Answer active = {0, 4};
  const Answer console = {0, 2};
  const Answer not_running = {.error = 1702};
  const struct {
    Answer connect_state, protocol;
    Pair state;
  } cases[] = {
      {active, console, {1, 0}},       {active, {2, 2}, {1, 1}},
      {active, {0, 4}, {1, 1}},        {active, {.error = 5}, {1, 0}},
      {{1, 4}, console, {0, 0}},       {{1, 4}, {2, 2}, {0, 1}},
      {{4, 4}, console, {0, 2}},       {{0, 8}, console, {0, 2}},
      {{.error = 5}, console, {0, 2}}, {not_running, not_running, {0, 0}},
      {not_running, {2, 2}, {0, 1}},
  };
  server_.on_query = [](DWORD id) { EXPECT_EQ(id, kSessionId); };
  for (const auto& expected : cases) {
    const auto session = Open();  // Which asks nothing yet.
    server_.connect_state = expected.connect_state;
    server_.protocol = expected.protocol;
    EXPECT_EQ(StateOf(session), expected.state) << &expected - cases;
    server_.connect_state = {.error = 1};
    EXPECT_EQ(StateOf(session), expected.state) << &expected - cases;
  }
}

TEST_F(SessionState, FollowsNotificationsAndTellsOnlyChanges) {
  const struct {
    WPARAM change;
    Pair state;
    const wchar_t* event;
  } steps[] = {
      {WTS_SESSION_LOGON, {1, 0}, nullptr},
      {WTS_SESSION_LOCK, {2, 0}, L"session/user/lock"},
      {WTS_CONSOLE_DISCONNECT, {2, 2}, L"session/connection/disconnect/local"},
      {WTS_REMOTE_DISCONNECT, {2, 2}, nullptr},
      {WTS_REMOTE_CONNECT, {2, 1}, L"session/connection/connect/remote"},
      {WTS_SESSION_UNLOCK, {1, 1}, L"session/user/unlock"},
      {WTS_SESSION_REMOTE_CONTROL, {1, 1}, nullptr},
      {WTS_SESSION_LOGOFF, {0, 1}, L"session/user/logoff"},
      {WTS_REMOTE_DISCONNECT, {0, 2}, L"session/connection/disconnect/remote"},
      {WTS_CONSOLE_CONNECT, {0, 0}, L"session/connection/connect/local"},
      {WTS_SESSION_LOGON, {1, 0}, L"session/user/logon"},
  };
  const auto session = Open();
  const auto locks = Make<Recorder>([&] { EXPECT_EQ(StateOf(session), Pair(2, 0)); });
  session->Observe(observer_, {});
  session->Observe(locks, L"session/user/lock");
  for (const auto& [change, state, name] : steps) {
    Change(change);
    Change(WTS_SESSION_LOGOFF, kSessionId + 1);
    EXPECT_EQ(StateOf(session), state) << change;
    if (name) {
      const Event::Info event = observer_->Take();
      EXPECT_EQ(event.name, name);
      EXPECT_EQ(event.values, (Values{{L"session", Value(kSessionId)},
                                      {L"logon-state", Value(state.first)},
                                      {L"conn-state", Value(state.second)}}));
    }
    EXPECT_EQ(observer_->TakeNames(), Names{}) << change;
  }
  EXPECT_EQ(locks->TakeNames().size(), 1U);
}

TEST_F(SessionState, AChangeDuringTheFirstQueryIsNotOverwritten) {
  Mt::ScopedThread sender;
  server_.on_query = [&](DWORD) {
    if (sender) return;
    sender = RunOnThread([] { Change(WTS_SESSION_LOCK); });
    Eventually([&] { return sender->HasEnded(); }, 300);
  };
  const auto session = Open();
  session->GetState();
  sender->Join();
  EXPECT_EQ(StateOf(session), Pair(2, 0));
}

TEST_F(SessionState, AnObserverMayDropTheLastReference) {
  const auto threads = ThreadCounter::Start();
  auto session = Open();
  const auto dropper = Make<Recorder>([&] { session = nullptr; });
  session->Observe(dropper, {});
  session->Observe(observer_, {});
  Change(WTS_SESSION_LOCK);
  EXPECT_EQ(observer_->TakeNames(), Names{L"session/user/lock"});
  EXPECT_TRUE(Eventually([&] { return threads->running() == 0; }));
}

TEST_F(SessionState, TheRetryThreadEndsWithTheSession) {
  const auto source = Object::CreateObject<Win32::SystemNotificationSource>();
  const auto threads = ThreadCounter::Start();
  server_.refusals = INT_MAX;
  auto session = Open();
  session->GetState();
  EXPECT_EQ(threads->running(), 1);
  session = nullptr;
  EXPECT_EQ(threads->running(), 0);
}

TEST_F(SessionState, OnWindows2000FollowsTheLogonEvent) {
  const auto make_event = [] {
    return KernelHandle(CreateEventW(nullptr, FALSE, FALSE, L"QS5_LOGON_LOCK"));
  };
  if (RerunOnWindows2000()) {
    const KernelHandle ignored = make_event();
    EXPECT_EQ(StateOf(Open()), Pair(1, 0));
    return;
  }
  server_.protocol = {2, 2};
  EXPECT_EQ(StateOf(Open()), Pair(1, 1));

  const KernelHandle event = make_event();
  const auto threads = ThreadCounter::Start();
  SetEvent(event.get());
  EXPECT_EQ(StateOf(Open()), Pair(1, 0));
  EXPECT_EQ(threads->running(), 0);

  auto session = Open();
  const auto thrower = MakeThrowingRecorder();
  for (const wchar_t* name : {L"logon", L"locked", L"session"}) session->Observe(observer_, name);
  session->Observe(thrower, L"logon");
  EXPECT_EQ(StateOf(session), Pair(2, 0));
  for (const std::uint32_t logon : {1, 2, 1}) {
    SetEvent(event.get());
    const Event::Info told = observer_->Take();
    EXPECT_EQ(told.name, logon == 1 ? L"logon" : L"locked");
    EXPECT_EQ(told.values, (Values{{L"session", Value(0U)}}));
    EXPECT_TRUE(Eventually([&] { return StateOf(session) == Pair(logon, 0); }));
  }

  const auto dropper = Make<Recorder>([&] { session = nullptr; });
  session->Observe(dropper, L"locked");
  SetEvent(event.get());
  dropper->Take();
  EXPECT_TRUE(Eventually([&] { return threads->running() == 0; }));
}

using SessionBlocker = SessionState;

TEST_F(SessionBlocker, GivesEachChangeInTurnHoweverItIsWaitedFor) {
  const auto blocker = Open()->CreateBlocker();
  const auto native = Query<Win32::BlockerInfo>(blocker);
  const auto any = Object::CreateObject<Mt::MultiBlocker>();
  any->Add(blocker);
  EXPECT_EQ(blocker->GetSession(), Open());

  const std::function<bool()> waits[] = {
      [&] { return blocker->Wait(); },
      [&] { return any->Wait(); },
      [&] { return !WouldBlock(blocker) && native->OnSignaled(); },
  };
  for (const auto& wait : waits) {
    EXPECT_TRUE(WouldBlock(blocker));
    for (const WPARAM change :
         {WTS_SESSION_LOCK, WTS_REMOTE_CONNECT, WTS_SESSION_UNLOCK, WTS_CONSOLE_CONNECT}) {
      Change(change);
    }
    EXPECT_EQ(StateOf(blocker), Pair(1, 0));
    for (const Pair& state : {Pair(2, 0), Pair(2, 1), Pair(1, 1), Pair(1, 0)}) {
      EXPECT_TRUE(wait());
      EXPECT_EQ(StateOf(blocker), state);
    }
    native->OnSignaled();  // Once too often.
    EXPECT_EQ(StateOf(blocker), Pair(1, 0));
  }
}

TEST_F(SessionBlocker, QueuesNothingForOtherEventsAndLosesNothingToAnInterruption) {
  const auto blocker = Open()->CreateBlocker();
  const auto observer = Query<Event::Observer>(blocker);
  observer->Notify({L"session/user/unlock", {{L"logon-state", Value(1U)}}});
  observer->Notify({L"session/other", {{L"logon-state", Value(2U)}}});
  const auto notify_badly = [&] { observer->Notify({L"session/connection/connect/remote"}); };
  EXPECT_EQ(TextCodeOf(notify_badly), L"bad val type 1");
  EXPECT_EQ(TagOf(notify_badly), L"session");
  EXPECT_TRUE(WouldBlock(blocker));

  Change(WTS_SESSION_LOCK);
  Mt::CurrentThread::Get()->GetThread()->Interrupt();
  EXPECT_EQ(CodeOf([&] { blocker->Wait(); }), ErrorCode::kInterrupted);
  EXPECT_EQ(StateOf(blocker), Pair(1, 0));
  blocker->Wait();
  EXPECT_EQ(StateOf(blocker), Pair(2, 0));
}

/// An event source that is slow to take a registration: the session is locked in the meantime.
struct LateSource : Faces<Event::Source> {
  std::uint32_t Notify(const Event::Info& event) override { return inner->Notify(event); }
  void Observe(const FacePtr<Event::Observer>& observer, const BaseString& name,
               const Value& data) override {
    Change(WTS_SESSION_LOCK);
    inner->Observe(observer, name, data);
  }
  void Collect(const BaseString& name, std::vector<Event::Registration>& found) override {
    inner->Collect(name, found);
  }
  std::uint32_t NotifyCollected(const Event::Info& event, bool stop_when_handled,
                                const std::vector<Event::Registration>& found) override {
    return inner->NotifyCollected(event, stop_when_handled, found);
  }

  const FacePtr<Event::Source> inner = Object::CreateObject<Event::Source>();
};

TEST_F(SessionBlocker, MissesNoChangeWhileItIsBeingMade) {
  const auto notifications = Object::CreateObject<Win32::SystemNotificationSource>();
  const HostClass for_the_session(Event::Source::kClassId, Make<LateSource>());
  const auto blocker = Open()->CreateBlocker();
  EXPECT_EQ(StateOf(blocker), Pair(1, 0));
  ASSERT_FALSE(WouldBlock(blocker));
  Query<Win32::BlockerInfo>(blocker)->OnSignaled();
  EXPECT_EQ(StateOf(blocker), Pair(2, 0));
}

}  // namespace
}  // namespace test
