/*
 * Checks how messages from Windows about power, hardware, devices and sessions become events named
 * under "sysnotify/", which observers hear them, and how their answers go back. Messages enter in
 * three ways: `SendToMonitor` sends them to the monitor window, `Announce` hands a device record
 * straight to the source, and `Runner` plays the host of a service. A fake terminal server, import
 * hooks and counted tickets show which registrations the source makes and when it gives them up.
 * Observers are held weakly, so tests drop one by releasing their own pointer.
 */
#include "zv/system/notification_source.h"

#include <windows.h>

#include <climits>
#include <set>
#include <string_view>

#include "probes.h"
#include "stand_ins.h"
#include "zv/framework/message_monitor.h"
#include "zv/framework/service_runner.h"
#include "zv/runtime/weak_ptr.h"

namespace test {
namespace {

using Source = Win32::SystemNotificationSource;
using RawSource = Win32::RawSystemNotificationSource;

constexpr UINT kPower = 536;
constexpr UINT kDevice = 537;
constexpr UINT kSession = 689;
constexpr WPARAM kArrival = 0x8000;

constexpr char kGuid[] = "00112233 44556677 8899aabb ccddeeff";

/// A `DEV_BROADCAST_` record: its size, its type, four reserved bytes and `body`.
Binary Record(std::uint32_t type, std::string_view body) {
  // The size covers the 12 bytes of the header as well: a body of 8 bytes gives 20.
  const std::uint32_t header[] = {12 + Hex(body).size(), type, 0};
  return Binary(header, sizeof(header)) + Hex(body);
}

/// A service host's runner. Its notifications are given by hand, and its tickets are counted.
struct Runner : Faces<Win32::Scm::Runner, RawSource> {
  bool IsService() override { return is_service; }
  void SetObserver(const FacePtr<Observer>& new_observer) override { observer = new_observer; }
  FacePtr<BaseFace> GetSessionTicket() override { return MakeTicket(); }
  FacePtr<BaseFace> RegisterDevice(const Binary& /*filter*/) override { return MakeTicket(); }

  FacePtr<BaseFace> MakeTicket() {
    ++tickets;
    // The token lowers the count when it is released, so `tickets` is the number still held. It
    // refers to the runner, which has to outlive it.
    return Make<Token>([this] { --tickets; });
  }

  bool is_service = true;
  int tickets = 0;
  // Weak, so that a test can see whether the source that registered itself still exists.
  WeakPtr<Observer> observer;
};

class Notifications : public testing::Test {
 protected:
  /// Calls the source as a raw source would, which passes records on without looking at them.
  void Announce(const Binary& record) const {
    // The record travels as a bare address, which is also the "lp" value of the event, so it has
    // to stay alive during the call.
    Query<RawSource::Observer>(source_)->OnRawNotification(kDevice, kArrival,
                                                           reinterpret_cast<LPARAM>(record.data()));
  }

  // Declared before the source, so that it is there when the source is created and until it is
  // destroyed.
  FakeTerminalServer server_;
  const FacePtr<Source> source_ = Object::CreateObject<Source>();
  const FacePtr<Recorder> observer_ = Make<Recorder>();
};

TEST_F(Notifications, EachMessageHasItsName) {
  // A null name means that no event may arrive. The power case 0x100000004 would look like 4, the
  // end of a suspend, if the value were cut to 32 bits.
  const struct {
    UINT message;
    WPARAM wparam;
    const wchar_t* name;
  } cases[] = {
      {kPower, 0, L"power/suspend/query"},
      {kPower, 2, L"power/suspend/end/fail"},
      {kPower, 4, L"power/suspend/end/success"},
      {kPower, 6, L"power/resume/critical"},
      {kPower, 7, L"power/resume/normal"},
      {kPower, 9, L"power/status/battery-low"},
      {kPower, 10, L"power/status"},
      {kPower, 18, L"power/resume/automatic"},
      {kPower, 5, nullptr},
      {kPower, 0x100000004, nullptr},
      {kDevice, 0x17, L"hwconfig/query"},
      {kDevice, 0x18, L"hwconfig/end/success"},
      {kDevice, 0x19, L"hwconfig/end/fail"},
      {kDevice, 0x8000, L"device/arrive"},
      {kDevice, 0x8001, L"device/remove/query"},
      {kDevice, 0x8002, L"device/remove/end/fail"},
      {kDevice, 0x8003, L"device/remove/pending"},
      {kDevice, 0x8004, L"device/remove/end/success"},
      {kDevice, 7, nullptr},
      {kSession, 1, L"session/connection/connect/local"},
      {kSession, 2, L"session/connection/disconnect/local"},
      {kSession, 3, L"session/connection/connect/remote"},
      {kSession, 4, L"session/connection/disconnect/remote"},
      {kSession, 5, L"session/user/logon"},
      {kSession, 6, L"session/user/logoff"},
      {kSession, 7, L"session/user/lock"},
      {kSession, 8, L"session/user/unlock"},
      {kSession, 9, L"session/control"},
      {kSession, 10, nullptr},
  };
  // The four kinds do not overlap, so each event arrives once.
  source_->ObservePower(observer_, {});
  source_->ObserveHwConfig(observer_, {});
  source_->ObserveDevice(observer_, {}, {});
  source_->ObserveSession(observer_, {}, {});
  for (const auto& [message, wparam, name] : cases) {
    SendToMonitor(message, wparam);
    EXPECT_EQ(observer_->TakeNames(), name ? Names{BaseString(L"sysnotify/") + name} : Names{})
        << message << ' ' << wparam;
  }
}

TEST_F(Notifications, ObserversChooseByNameAndSession) {
  const auto first_session = Make<Recorder>();
  source_->ObserveSession(first_session, Value(1U), {});
  // The text "any" accepts events of whatever session, while a number accepts just that one.
  source_->ObserveSession(observer_, Value(BaseString(L"any")), L"sysnotify/session/user");
  source_->ObservePower(observer_, L"sysnotify/power/suspend");

  // The session is the low half of `lparam`, here 2, while "lp" keeps the whole value. The
  // observer of session 1 does not hear of it.
  SendToMonitor(kSession, WTS_SESSION_LOCK, 0x700000002);
  EXPECT_EQ(observer_->Take().values, (Values{{L"wm", Value(689U)},
                                              {L"wp", Value(7U)},
                                              {L"lp", Value(Handle{0x700000002})},
                                              {L"session", Value(2U)}}));
  // This one is for session 1, but its name lies outside "sysnotify/session/user", so only
  // `first_session` receives it.
  SendToMonitor(kSession, WTS_SESSION_REMOTE_CONTROL, 1);
  SendToMonitor(kPower, PBT_APMRESUMESUSPEND);
  SendToMonitor(kPower, PBT_APMSUSPEND);
  EXPECT_EQ(first_session->TakeNames(), Names{L"sysnotify/session/control"});
  EXPECT_EQ(observer_->TakeNames(), Names{L"sysnotify/power/suspend/end/success"});
}

TEST_F(Notifications, ADeviceEventCarriesWhatItsRecordReallyHolds) {
  // Text ends at its first zero or where the record ends. In the second port case the size stops
  // halfway through an "X", so that half and the bytes behind it are ignored. A handle follows
  // four other bytes. A record that is too short, of another type, or with a size smaller than its
  // header gives an event without a device.
  const struct {
    Binary record;
    const wchar_t* name;
    Value device;
  } cases[] = {
      {Record(2, "0c000000 00000000"), L"volume", Value(12U)},
      {Record(3, "4300 3100 0000 5800"), L"port", Value(BaseString(L"C1"))},
      {Record(3, "4300 3100 58") + Hex("00 5800 0000"), L"port", Value(BaseString(L"C1"))},
      {Record(5, kGuid), L"class", Value(Hex(kGuid))},
      {Record(6, "ffffffff 0100000002000000"), L"handle", Value(Handle{0x200000001})},
      {Record(4, kGuid), nullptr, {}},
      {Record(2, "0c0000"), nullptr, {}},
      {Record(3, "43"), nullptr, {}},
      {Record(5, "00112233 44556677 8899aabb ccddee"), nullptr, {}},
      {Record(6, "ffffffff 01000000020000"), nullptr, {}},
      {Hex("04000000") + Record(2, "0c000000").Slice(4), nullptr, {}},
      {{}, nullptr, {}},
  };
  // A name that is given counts as it stands, so this observer hears device events as well. An
  // empty name would limit it to power.
  source_->ObservePower(observer_, L"sysnotify");  // Has no filter.
  for (const auto& [record, name, device] : cases) {
    Announce(record);
    Values expected = {{L"wm", Value(537U)},
                       {L"wp", Value(0x8000U)},
                       {L"lp", Value(Handle{reinterpret_cast<std::uint64_t>(record.data())})}};
    // The device is stored twice, under the name of its kind and under "device".
    if (name) expected[name] = expected[L"device"] = device;
    EXPECT_EQ(observer_->Take().values, expected) << ToHex(record);
  }
}

TEST_F(Notifications, ADeviceFilterPassesOnlyItsOwnKind) {
  const Binary records[] = {
      Record(2, "06000000"),
      Record(3, "4100 0000"),
      Record(3, "4200 0000"),
      Record(5, kGuid),
      Record(6, "00000000 0800000000000000"),
      Record(0, ""),
  };
  // A mark per record, in the order above. Volumes are compared as bit masks: 12 and 6 share the
  // bit 4, while 9 and 6 share none. Handles must be equal, so 12 does not pass 8 although they
  // share a bit. An empty text accepts any port, and an empty filter accepts just the record that
  // describes no device.
  const struct {
    Value filter;
    const char* passed;
  } cases[] = {
      {Value(12U), "x....."},
      {Value(9U), "......"},
      {Value(BaseString(L"A")), ".x...."},
      {Value(BaseString()), ".xx..."},
      {Value(Hex(kGuid)), "...x.."},
      {Value(Noise(16)), "......"},
      {Value(Handle{8}), "....x."},
      {Value(Handle{12}), "......"},
      {Value(), ".....x"},
  };
  for (const auto& expected : cases) {
    const auto observer = Make<Recorder>();
    source_->ObserveDevice(observer, expected.filter, {});
    std::string passed;
    for (const Binary& record : records) {
      Announce(record);
      passed += observer->TakeNames().empty() ? '.' : 'x';
    }
    EXPECT_EQ(passed, expected.passed) << &expected - cases;
  }
  // A class filter must have exactly 16 bytes. The error tells the size it got.
  const auto observe_no_guid = [&] { source_->ObserveDevice(observer_, Value(Noise(15)), {}); };
  EXPECT_EQ(TextCodeOf(observe_no_guid), L"sysnotify-add-dev: guid-size(15)");
  EXPECT_EQ(TagOf(observe_no_guid), L"sysnotify");
}

TEST_F(Notifications, EqualDeviceFiltersShareOneRegistrationWithWindows) {
  std::vector<Binary> requests;
  std::multiset<std::uintptr_t> undone;
  const ImportHook<decltype(RegisterDeviceNotificationW)> on_register(
      "RegisterDeviceNotificationW", [&](HANDLE window, void* filter, DWORD flags) {
        EXPECT_EQ(window, Object::CreateObject<Win32::MessageMonitor>()->GetWindowHandle());
        EXPECT_EQ(flags, 0U);
        // The structure begins with its own size, which tells how many bytes to copy.
        requests.emplace_back(filter, *static_cast<DWORD*>(filter));
        // The request for the class gets 0, a null handle, and the first one for 0x1234 gets 1.
        return reinterpret_cast<HDEVNOTIFY>(requests.size() - 1);  // The first is refused.
      });
  const ImportHook<decltype(UnregisterDeviceNotification)> on_unregister(
      "UnregisterDeviceNotification", [&](HDEVNOTIFY handle) {
        undone.insert(reinterpret_cast<std::uintptr_t>(handle));
        return TRUE;
      });

  auto first = Make<Recorder>();
  auto second = Make<Recorder>();
  for (const auto& observer : {first, second}) {
    // The volume filter asks Windows for nothing, and the second observer adds no request, not
    // even for the class that was refused. Two requests are left.
    for (const Value& filter : {Value(Hex(kGuid)), Value(Handle{0x1234}), Value(4U)}) {
      source_->ObserveDevice(observer, filter, {});
    }
  }
  const std::vector<Binary> expected = {
      Record(5, std::string(kGuid) + "00000000"),
      Record(6, "00000000 3412000000000000" + std::string(64, '0'))};
  EXPECT_EQ(requests, expected);
  // The events of a refused registration are still passed on if they arrive.
  Announce(expected[0]);
  EXPECT_EQ(first->TakeNames().size(), 1U);

  first = nullptr;
  EXPECT_TRUE(source_->Prune(false));
  // The second observer still needs both registrations.
  EXPECT_TRUE(undone.empty());

  // The same number may be another device's handle by now.
  second = Make<Recorder>();
  // The previous observers are gone, so this must be a new registration, number 2, and not a reuse
  // of number 1.
  source_->ObserveDevice(second, Value(Handle{0x1234}), {});
  second = nullptr;
  Cleanup::Manager::Get()->RunPass(false);
  // Both handles are given back once. The refused registration has nothing to undo, so 0 is
  // missing.
  EXPECT_EQ(undone, (std::multiset<std::uintptr_t>{1, 2}));
}

TEST_F(Notifications, OneAnswerOfOneRefusesAQuery) {
  const auto later = Make<Recorder>();
  source_->ObserveDevice(observer_, {}, {});
  source_->ObserveDevice(later, {}, {});
  // Just the answer 1 refuses; 2 is not taken for a yes. The later observer is told in each case.
  for (const std::uint32_t answer : {0, 1, 2}) {
    observer_->answer = answer;
    EXPECT_EQ(SendToMonitor(kDevice, 0x8001) == BROADCAST_QUERY_DENY, answer == 1);
    EXPECT_EQ(later->TakeNames().size(), 1U);
  }
}

TEST_F(Notifications, ARefusalStandsWhenALaterObserverFails) {
  // Observers are called in the order of the letters, and a failure ends the round. In "RTC" the
  // refusal came first and stands, though the third is not reached. In "TRC" the failure comes
  // first, so nobody gets to refuse.
  const struct {
    const char* answers;  // In the order of registration: Refuse, Throw or Count.
    bool refused;
    const char* reached;
  } cases[] = {
      {"RTC", true, "xx."},  {"CRTC", true, "xxx."}, {"TRC", false, "x.."},
      {"CTR", false, "xx."}, {"CRC", true, "xxx"},
  };
  const struct {
    UINT message;
    WPARAM wparam;
  } queries[] = {{kPower, PBT_APMQUERYSUSPEND}, {kDevice, 0x8001}};
  for (const auto& query : queries) {
    for (const auto& [answers, refused, reached] : cases) {
      // Local to one case, so its observers are released before the next case registers its own.
      std::vector<FacePtr<Recorder>> observers;
      for (const char answer : std::string_view(answers)) {
        auto observer = answer == 'T' ? MakeThrowingRecorder() : Make<Recorder>();
        observer->answer = answer == 'R' ? Event::kHandled : 0;
        if (query.message == kPower) {
          source_->ObservePower(observer, {});
        } else {
          source_->ObserveDevice(observer, {}, {});
        }
        observers.push_back(observer);
      }
      // Sent through the window, a failure does not show; the query merely counts as not refused.
      EXPECT_EQ(SendToMonitor(query.message, query.wparam) == BROADCAST_QUERY_DENY, refused)
          << answers;
      std::string got;
      for (const auto& observer : observers) got += observer->TakeNames().empty() ? '.' : 'x';
      EXPECT_EQ(got, reached) << answers;

      // A service's runner is answered the same, or told the failure when nothing refused before.
      const auto raw_observer = Query<RawSource::Observer>(source_);
      bool answered = false;
      const auto notify = [&] {
        answered = raw_observer->OnRawNotification(query.message, query.wparam, 0);
      };
      // Called directly, the same failure reaches the caller, unless an earlier observer has
      // refused. Then the refusal is returned and the failure is dropped.
      EXPECT_EQ(TextCodeOf(notify), refused ? L"" : L"observer-failed") << answers;
      EXPECT_EQ(answered, refused) << answers;
    }
  }
}

TEST_F(Notifications, SessionObserversShareOneTicket) {
  for (int round = 1; round <= 2; ++round) {
    auto first = Make<Recorder>();
    auto second = Make<Recorder>();
    source_->ObserveSession(first, {}, {});
    source_->ObserveSession(second, Value(3U), {});
    // Two observers cost one attempt per round. The second round needs a new one, because the
    // ticket was given back with the last observer.
    EXPECT_EQ(server_.attempts, round);
    EXPECT_EQ(server_.window, Object::CreateObject<Win32::MessageMonitor>()->GetWindowHandle());
    first = nullptr;
    source_->Prune(false);
    EXPECT_EQ(server_.registrations, 1);
    second = nullptr;
    source_->Prune(false);
    EXPECT_EQ(server_.registrations, 0);
  }
}

TEST_F(Notifications, ARefusedTicketTriesAgainEverySecond) {
  // Started after the fixture has made its source, so the thread of the source is not counted, and
  // zero means that the retries are over.
  const auto threads = ThreadCounter::Start();
  server_.refusals = 2;
  const DWORD start = GetTickCount();
  source_->ObserveSession(observer_, {}, {});
  EXPECT_TRUE(Eventually([&] { return threads->running() == 0; }));
  // Two refusals mean two pauses of a second. The limit is a little lower because the tick is
  // coarse.
  EXPECT_GE(GetTickCount() - start, 1900U);
  EXPECT_EQ(server_.attempts, 3);
  EXPECT_EQ(server_.registrations, 1);
}

TEST_F(Notifications, Windows2000DoesNotTryAgain) {
  // The process that starts the test again stops here, and the checks run where this gives false.
  if (RerunOnWindows2000()) return;
  const auto threads = ThreadCounter::Start();
  // Registration would not succeed however often it was tried, so a single attempt and no thread
  // show that there is no retry.
  server_.refusals = INT_MAX;
  source_->ObserveSession(observer_, {}, {});
  EXPECT_EQ(server_.attempts, 1);
  EXPECT_EQ(threads->running(), 0);
}

TEST(RawSource, NotificationsArriveWithoutTheTerminalServicesFunctions) {
  // Puts a library without the session functions in the place of WTSAPI32.DLL. The source cannot
  // register, but must still pass on a message that reaches the window.
  const LoadedAsWtsapi32 without_functions(L"libwinpthread-1.dll");
  const auto source = Object::CreateObject<Source>();
  const auto observer = Make<Recorder>();
  source->ObserveSession(observer, {}, {});
  SendToMonitor(kSession, WTS_SESSION_LOCK);
  EXPECT_EQ(observer->TakeNames(), Names{L"sysnotify/session/user/lock"});
}

TEST(RawSource, IsTheRunnerInAService) {
  const auto runner = Make<Runner>();
  const HostClass offered(Win32::Scm::Runner::kClassId, runner);
  const auto threads = ThreadCounter::Start();
  auto source = Object::CreateObject<Source>();
  EXPECT_EQ(Object::CreateObject<Source>(), source);
  // In a service the runner delivers the notifications, so the source needs no thread of its own.
  EXPECT_EQ(threads->running(), 0);

  const auto observer = Make<Recorder>();
  const auto thrower = MakeThrowingRecorder();
  observer->answer = Event::kHandled;
  // Registered first and for one session event alone, so that event fails before `observer` is
  // reached.
  source->ObservePower(thrower, L"sysnotify/session/control");
  source->ObserveSession(observer, {}, {});
  source->ObserveDevice(observer, Value(Hex(kGuid)), {});
  // The session and the device observer take one ticket each; the power observer takes none.
  EXPECT_EQ(runner->tickets, 2);
  const auto send = [&](WPARAM wparam) {
    return runner->observer.Lock()->OnRawNotification(kSession, wparam, 1);
  };
  EXPECT_TRUE(send(WTS_SESSION_LOCK));
  // An unknown code makes no event, so there is nobody to answer.
  EXPECT_FALSE(send(99));
  EXPECT_EQ(TextCodeOf([&] { send(WTS_SESSION_REMOTE_CONTROL); }), L"observer-failed");
  EXPECT_EQ(observer->TakeNames(), Names{L"sysnotify/session/user/lock"});
  source = nullptr;
  EXPECT_EQ(runner->tickets, 0);

  runner->is_service = false;
  source = Object::CreateObject<Source>();
  // Outside a service the source does not register with the runner. It receives messages on a
  // thread of its own, which ends with it.
  EXPECT_TRUE(runner->observer.IsExpired());
  EXPECT_EQ(threads->running(), 1);
  source = nullptr;
  EXPECT_EQ(threads->running(), 0);
}

}  // namespace
}  // namespace test
