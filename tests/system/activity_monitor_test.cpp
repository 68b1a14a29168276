/*
 * Checks how the activity monitor remembers named events and user input, and how it tells
 * observers of events and of switches between active and idle. The first tests use the real clock
 * and real key presses. The fixture `ActivityOnOurClock` then supplies the tick and the time of
 * the last input itself and watches the poller's waits, so a test moves time by adding to `now_`.
 * `RunCycle` links the two threads: once it returns, the poller has seen the new time and its
 * observers can be asked what they heard.
 */
#include "zv/system/activity_monitor.h"

#include <windows.h>

#include "probes.h"
#include "stand_ins.h"

namespace test {
namespace {

using System::ActivityMonitor;

constexpr DWORD kHour = 3'600'000;
// A `DWORD` of milliseconds turns over after about 49.7 days, so `30 * kDay` still fits.
constexpr DWORD kDay = 24 * kHour;
// The time out the poller is expected to use when it has nothing to wait for. It differs from
// `INFINITE`, so the wait hook counts it.
constexpr DWORD kForEver = 0x7FFFFFFF;

// The press and the release go out in one call, so the key does not stay down.
void PressShift() {
  INPUT keys[2] = {};
  for (INPUT& key : keys) {
    key.type = INPUT_KEYBOARD;
    key.ki.wVk = VK_SHIFT;
  }
  keys[1].ki.dwFlags = KEYEVENTF_KEYUP;
  EXPECT_EQ(SendInput(2, keys, sizeof(INPUT)), 2U);
}

TEST(ActivityMonitor, FollowsRealInput) {
  PressShift();
  const auto monitor = Object::CreateObject<ActivityMonitor>();
  // The first press must be older than 300 ms before the second is made. The window asked for
  // below reaches back 100 ms before `before`, which allows for a coarse tick and still leaves the
  // first press out.
  EXPECT_TRUE(Eventually([&] { return !monitor->IsActive(300, L"activity/event/input"); }));
  const auto observer = Make<Recorder>();
  monitor->Observe(observer, {});

  const DWORD before = GetTickCount();
  PressShift();
  EXPECT_TRUE(Eventually(
      [&] { return monitor->IsActive(GetTickCount() - before + 100, L"activity/event/input"); }));
  const Event::Info event = observer->Take();
  EXPECT_EQ(event.name, L"activity/event");
  EXPECT_TRUE(event.values.empty());
}

TEST(ActivityMonitor, ASwitchGoesIdleByItself) {
  const auto monitor = Object::CreateObject<ActivityMonitor>();
  const auto observer = Make<Recorder>();
  // The arguments after the observer are the time out, the name of the switch events wanted, where
  // empty means both, and the prefix of the activity to watch. "work/typing" falls under "work".
  monitor->ObserveSwitch(observer, 300, {}, L"work");
  monitor->Notify({L"work/typing"});
  EXPECT_EQ(observer->Take().name, L"activity/switch/active");
  const Event::Info idle = observer->Take();
  EXPECT_EQ(idle.name, L"activity/switch/idle");
  EXPECT_GT(idle.GetValue(L"time").GetNumber("test"), 300U);
}

TEST(ActivityMonitor, IsSharedAndTakesItsThreadAlong) {
  const auto threads = ThreadCounter::Start();
  for (int round = 0; round < 20; ++round) {
    auto monitor = Object::CreateObject<ActivityMonitor>();
    EXPECT_EQ(Object::CreateObject<ActivityMonitor>(), monitor);
    EXPECT_EQ(threads->running(), 1);
    // The monitor's thread must have ended by the time the last reference is gone, without any
    // waiting here.
    monitor = nullptr;
    EXPECT_EQ(threads->running(), 0);
  }
}

TEST(ActivityMonitor, AnObserverMayDropTheLastReference) {
  const auto threads = ThreadCounter::Start();
  auto monitor = Object::CreateObject<ActivityMonitor>();
  const Signal caller_is_out;
  const auto on_the_poller = Make<Recorder>([&] {
    // The switch is announced on the monitor's own thread. Holding it until `Notify` has returned
    // makes sure that the last reference is dropped there and not while the caller is still inside
    // the monitor.
    caller_is_out.Wait();
    monitor = nullptr;
  });
  monitor->ObserveSwitch(on_the_poller, kHour, {}, L"work");
  monitor->Notify({L"work"});
  caller_is_out.Set();
  on_the_poller->Take();
  // A thread cannot wait for its own end, so here the count may reach zero a little later.
  EXPECT_TRUE(Eventually([&] { return threads->running() == 0; }));

  monitor = Object::CreateObject<ActivityMonitor>();
  // A plain observer is called inside `Notify`, so the monitor loses its last reference in the
  // middle of its own method. The thread must be gone when that returns.
  const auto on_the_caller = Make<Recorder>([&] { monitor = nullptr; });
  monitor->Observe(on_the_caller, L"work");
  monitor->Notify({L"work"});
  EXPECT_EQ(threads->running(), 0);
}

/// The library's clock stands still, shortly before it wraps, until the test moves it. The user
/// last did something ten hours ago.
class ActivityOnOurClock : public testing::Test {
 protected:
  /// Lets the poller run a whole cycle, and returns how long it then means to sleep.
  DWORD RunCycle() {
    // The first may have begun too early to see what the test has done.
    for (int cycle = 0; cycle < 2; ++cycle) {
      // Read before the poller is woken; otherwise a wait that began in between would be missed.
      // The empty event wakes the poller but does not count as activity.
      const int before = waits_;
      monitor_->Notify({});
      EXPECT_TRUE(Eventually([&] { return waits_ != before; }));
    }
    return last_wait_;
  }

  Names TakeAfterCycle(const FacePtr<Recorder>& observer) {
    RunCycle();
    return observer->TakeNames();
  }

  void Type() { input_time_ = now_.load(); }

  // Half an hour before the tick turns over, so adding `kHour` once takes it past zero.
  std::atomic<DWORD> now_ = 0 - kHour / 2;
  std::atomic<DWORD> input_time_ = now_ - 10 * kHour;
  std::atomic<DWORD> last_wait_ = 0;
  std::atomic<int> waits_ = 0;

  const ImportHook<DWORD()> clock_{"GetTickCount", [this] { return now_.load(); }};
  const ImportHook<decltype(GetLastInputInfo)> input_{"GetLastInputInfo",
                                                      [this](LASTINPUTINFO* input) {
                                                        input->dwTime = input_time_;
                                                        return TRUE;
                                                      }};
  const ImportHook<decltype(WaitForMultipleObjects)> wait_{
      "WaitForMultipleObjects",
      [this](DWORD count, const HANDLE* handles, BOOL all, DWORD milliseconds) {
        if (milliseconds != INFINITE) {
          // Stored before the count goes up, because `RunCycle` reads it as soon as it sees the
          // count change.
          last_wait_ = milliseconds;
          ++waits_;
        }
        return WaitForMultipleObjects(count, handles, all, milliseconds);
      },
      L"infzv2.dll"};
  // Declared last, so that the hooks are in place before the monitor starts its thread and stay
  // until it is destroyed.
  const FacePtr<ActivityMonitor> monitor_ = Object::CreateObject<ActivityMonitor>();
};

TEST_F(ActivityOnOurClock, ReportedEventsArePassedOnAndCountAsActivity) {
  const auto observer = Make<Recorder>();
  observer->answer = Event::kHandled;
  monitor_->Observe(observer, {});
  EXPECT_EQ(monitor_->Notify({L"activity/event/scan", {{L"finger", Value(2U)}}}), 1U);
  EXPECT_EQ(observer->Take().GetValue(L"finger"), Value(2U));
  // An observer with an empty name is not told of "other", though it would have answered
  // `kHandled`. The event still counts as activity, as the "oth" case shows.
  EXPECT_EQ(monitor_->Notify({L"other"}), 0U);

  const auto thrower = MakeThrowingRecorder();
  monitor_->Observe(thrower, L"refused");
  // The failure reaches the caller, and the event is not remembered: "refused" is among the names
  // that never happened below.
  EXPECT_EQ(TextCodeOf([&] { monitor_->Notify({L"refused"}); }), L"observer-failed");

  now_ += kHour;
  const struct {
    const wchar_t* prefix;
    DWORD age;
  } cases[] = {
      {L"", kHour},
      {L"activity/event", kHour},
      {L"oth", kHour},
      {L"activity/event/input", 11 * kHour},
  };
  for (const auto& [prefix, age] : cases) {
    // An age equal to the window is too old, and one millisecond more includes it. The prefix is
    // compared by characters, so "oth" finds "other", while "others" does not.
    EXPECT_FALSE(monitor_->IsActive(age, prefix)) << prefix;
    EXPECT_TRUE(monitor_->IsActive(age + 1, prefix)) << prefix;
  }
  // However long one waits, what never happened did not happen in that time.
  for (const wchar_t* never : {L"others", L"refused"}) {
    for (const DWORD window : {kForEver, kForEver + 1, DWORD{0xFFFFFFFF}}) {
      EXPECT_FALSE(monitor_->IsActive(window, never)) << never << ' ' << window;
    }
  }
  // An input time slightly ahead of the clock counts as just now, not as an age of almost 2^32 ms.
  input_time_ = now_ + 15;
  EXPECT_TRUE(monitor_->IsActive(1, {}));
}

TEST_F(ActivityOnOurClock, OldActivityIsForgottenAndNeverComesRoundAgain) {
  monitor_->Notify({L"work"});
  now_ += 13 * kDay;
  // The question still finds the event, 13 days old, and then drops it, so the same question fails
  // on the next line. Input is not dropped this way.
  EXPECT_TRUE(monitor_->IsActive(14 * kDay, L"work"));
  EXPECT_FALSE(monitor_->IsActive(14 * kDay, L"work"));
  EXPECT_TRUE(monitor_->IsActive(14 * kDay, L"activity/event/input"));
  now_ += 13 * kDay;
  // The event would now be 26 days old, or 2,246,400,000 ms. That is more than 2^31, so a signed
  // difference of ticks would take it for something in the future.
  EXPECT_FALSE(monitor_->IsActive(kHour, {}));
}

TEST_F(ActivityOnOurClock, InputKeepsAgeingAfterTheTickWraps) {
  const auto day = Make<Recorder>();
  const auto month = Make<Recorder>();
  monitor_->ObserveSwitch(day, kDay, {}, {});
  monitor_->ObserveSwitch(month, 30 * kDay, {}, L"activity/event/input");
  constexpr std::uint64_t kWrap = 0x100000000;
  constexpr wchar_t kIdle[] = L"activity/switch/idle";
  const struct {
    std::uint64_t age;
    const wchar_t* day_switched;
    const wchar_t* month_switched;
  } cases[] = {
      {13ULL * kDay, kIdle, nullptr},    {25ULL * kDay, nullptr, nullptr},
      {kWrap - 120'000, nullptr, kIdle}, {kWrap - 30'000, nullptr, nullptr},
      {kWrap + kHour, nullptr, nullptr}, {2 * kWrap - 30'000, nullptr, nullptr},
  };
  const auto names = [](const wchar_t* name) { return name ? Names{name} : Names{}; };
  const DWORD input = input_time_;
  for (const auto& [age, day_switched, month_switched] : cases) {
    // The cast drops whole turns of the tick. At `kWrap + kHour` the clock reads the same as one
    // hour after the input, so the right age can only come from what the monitor kept from earlier
    // cycles.
    now_ = input + static_cast<DWORD>(age);
    EXPECT_FALSE(monitor_->IsActive(kDay, L"activity/event/input")) << age;
    EXPECT_EQ(monitor_->IsActive(0xFFFFFFFF, {}), age < 0xFFFFFFFF) << age;
    EXPECT_EQ(TakeAfterCycle(day), names(day_switched)) << age;
    // The cycle run for `day` has served this switch too, so `day` has to be asked first.
    EXPECT_EQ(month->TakeNames(), names(month_switched)) << age;
  }
  Type();
  EXPECT_TRUE(monitor_->IsActive(1, L"activity/event/input"));
  EXPECT_EQ(TakeAfterCycle(day), Names{L"activity/switch/active"});
  EXPECT_EQ(month->TakeNames(), Names{L"activity/switch/active"});
}

TEST_F(ActivityOnOurClock, AgesStayRightWhileNobodyAsksForWeeks) {
  monitor_->Notify({L"work"});
  // Nine weeks, which the tick alone would take for less than two.
  for (int step = 0; step < 3; ++step) {
    // Each step is shorter than one turn of the tick, and a cycle after it lets the monitor add it
    // up. The 63 days together leave the tick only about 13.3 days ahead.
    now_ += 21 * kDay;
    RunCycle();
  }
  EXPECT_FALSE(monitor_->IsActive(0xFFFFFFFF, L"work"));
  EXPECT_FALSE(monitor_->IsActive(0xFFFFFFFF, L"activity/event/input"));
}

TEST_F(ActivityOnOurClock, ASwitchOfTheLongestTimeOutIsIdleUntilSomethingHappens) {
  const auto observer = Make<Recorder>();
  monitor_->ObserveSwitch(observer, 0xFFFFFFFF, {}, L"work");
  EXPECT_EQ(TakeAfterCycle(observer), Names{});
  monitor_->Notify({L"work/typing"});
  EXPECT_EQ(TakeAfterCycle(observer), Names{L"activity/switch/active"});

  now_ += 13 * kDay;
  // A window of zero finds nothing, but asking makes the monitor drop the event of 13 days ago.
  // The switch therefore goes idle long before its time out of 49.7 days.
  EXPECT_FALSE(monitor_->IsActive(0, L"work"));  // Whoever looks first now forgets it.
  EXPECT_EQ(TakeAfterCycle(observer), Names{L"activity/switch/idle"});
}

TEST_F(ActivityOnOurClock, EachInputIsAnnouncedOnceWhoeverElseAsksForIt) {
  Type();
  const auto thrower = MakeThrowingRecorder();
  const auto observer = Make<Recorder>();
  monitor_->Observe(thrower, {});
  monitor_->Observe(observer, L"activity");
  // Input from before the observers were registered is not announced.
  EXPECT_EQ(TakeAfterCycle(observer), Names{});

  for (int round = 0; round < 3; ++round) {
    now_ += 1;
    Type();
    // This question meets the new input before the poller need have seen it, and must not use up
    // the announcement. The thrower, registered first, must not stop it either.
    EXPECT_TRUE(monitor_->IsActive(1, {}));
    EXPECT_EQ(TakeAfterCycle(observer), Names{L"activity/event"});
  }
}

TEST_F(ActivityOnOurClock, ASwitchTellsEachChangeOnce) {
  const auto thrower = MakeThrowingRecorder();
  const auto both = Make<Recorder>();
  const auto idle_only = Make<Recorder>();
  const auto silent = Make<Recorder>();
  monitor_->ObserveSwitch(thrower, kHour, {}, {});
  monitor_->ObserveSwitch(both, kHour, {}, {});
  monitor_->ObserveSwitch(idle_only, kHour, L"activity/switch/idle", {});
  monitor_->ObserveSwitch(silent, kHour, L"elsewhere", {});
  monitor_->ObserveSwitch(silent, kHour, {}, L"never/reported");
  // Switch events go to the observer of that switch, not to those who registered with `Observe`
  // for the same name.
  monitor_->Observe(silent, L"activity/switch");
  EXPECT_EQ(TakeAfterCycle(both), Names{});

  Type();
  // No cycle is forced here: a switch that counts input makes the poller look every 100 ms by
  // itself.
  EXPECT_EQ(both->Take().name, L"activity/switch/active");
  // The age now equals the time out, which is still active. One more millisecond makes it idle.
  now_ += kHour;
  EXPECT_EQ(TakeAfterCycle(both), Names{});
  EXPECT_EQ(idle_only->TakeNames(), Names{});

  now_ += 1;
  RunCycle();
  const Event::Info idle = idle_only->Take();
  EXPECT_EQ(idle.name, L"activity/switch/idle");
  EXPECT_EQ(idle.values, (Values{{L"time", Value(kHour + 1)}}));
  EXPECT_EQ(TakeAfterCycle(both), Names{L"activity/switch/idle"});

  monitor_->Notify({L"activity/event/scan"});
  EXPECT_EQ(TakeAfterCycle(both), Names{L"activity/switch/active"});
  EXPECT_EQ(idle_only->TakeNames(), Names{});
  EXPECT_EQ(silent->TakeNames(), Names{});
}

TEST_F(ActivityOnOurClock, AnObserverSlowerThanItsTimeOutStillHearsOfTheIdling) {
  // The callback moves the clock past the time out of 1000 ms while the switch is being announced
  // as active.
  const auto slow = Make<Recorder>([this] { now_ += 2000; });
  monitor_->ObserveSwitch(slow, 1000, {}, L"work");
  monitor_->Notify({L"work"});
  EXPECT_EQ(slow->Take().name, L"activity/switch/active");
  EXPECT_EQ(TakeAfterCycle(slow), Names{L"activity/switch/idle"});
}

TEST_F(ActivityOnOurClock, ThePollerSleepsAsLongAsItCan) {
  EXPECT_EQ(RunCycle(), kForEver);

  const auto worker = Make<Recorder>();
  monitor_->ObserveSwitch(worker, kHour, {}, L"work");
  EXPECT_EQ(RunCycle(), kForEver);
  monitor_->Notify({L"work"});
  now_ += 1000;
  EXPECT_EQ(RunCycle(), kHour - 1000);
  now_ += kHour - 1001;
  // The age is one millisecond short of the time out, but the poller does not sleep for less than
  // 100 ms.
  EXPECT_EQ(RunCycle(), 100U);
  now_ += 2;
  EXPECT_EQ(RunCycle(), kForEver);

  auto follower = Make<Recorder>();
  monitor_->Observe(follower, {});
  EXPECT_EQ(RunCycle(), 100U);
  // Replacing the pointer releases the old observer, which the monitor does not keep alive. With
  // nobody left who needs input, the regular look at it stops.
  follower = Make<Recorder>();
  EXPECT_EQ(RunCycle(), kForEver);
  monitor_->ObserveSwitch(follower, kHour, {}, {});
  EXPECT_EQ(RunCycle(), 100U);
}

}  // namespace
}  // namespace test
