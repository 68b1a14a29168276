#include "zv/system/activity_monitor.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <set>
#include <string_view>
#include <utility>
#include <vector>

#include "activity_table.h"
#include "factories.h"
#include "zv/framework/blocker.h"
#include "zv/framework/thread.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/scope_guards.h"
#include "zv/runtime/weak_ptr.h"

namespace System {
namespace {

constexpr char kTag[] = "actmon";
/// Windows does not announce input, so it is looked for this often while it matters to anybody.
constexpr std::uint32_t kMinimumPollMilliseconds = 100;

/// The data of a switch observer's registration. Once it is made, only the poller touches it.
class SwitchState : public Faces<BaseFace> {
 public:
  SwitchState(const BaseString& name, const BaseString& prefix, std::uint32_t timeout,
              const ActivityTable::Latest& latest)
      : name_(name),
        prefix_(prefix),
        timeout_(timeout),
        last_activity_(latest.tick),
        active_(latest.idle && *latest.idle < timeout) {}

  /// Catches up with `activities`, and tells whether that is news for the observer.
  bool Update(ActivityTable& activities) {
    const ActivityTable::Latest latest = activities.GetLatest(prefix_);
    const Tick before = std::exchange(last_activity_, latest.tick);
    // The time also changes when there is no activity, or when the last one has been forgotten.
    const bool resumed = last_activity_ != before && latest.idle &&
                         *latest.idle <= ActivityTable::kMemoryMilliseconds;
    const bool still_active = latest.idle && *latest.idle <= timeout_;
    const bool was_active = std::exchange(active_, active_ ? still_active : resumed);
    return active_ != was_active && GetEventName().starts_with(name_.view());
  }

  Event::Info MakeEvent() const {
    Event::Info event{BaseString(GetEventName())};
    if (!active_) event.values[ActivityMonitor::kIdleTimeValue].SetNumber(GetAge(last_activity_));
    return event;
  }

  /// How long the switch cannot change unless an activity is reported.
  std::uint32_t GetQuietTime() const {
    if (active_) return timeout_ - std::min(timeout_, GetAge(last_activity_));
    const bool follows_input =
        std::wstring_view(ActivityMonitor::kInputActivity).starts_with(prefix_.view());
    return follows_input ? kMinimumPollMilliseconds : kLongestTime;
  }

 private:
  std::wstring_view GetEventName() const {
    return active_ ? ActivityMonitor::kActiveEvent : ActivityMonitor::kIdleEvent;
  }

  const BaseString name_;
  const BaseString prefix_;
  const std::uint32_t timeout_;
  Tick last_activity_;
  bool active_;
};

/// The monitor's thread, and all that it needs: an observer may release the monitor while it runs.
class Poller : public Faces<Mt::Runnable> {
 public:
  explicit Poller(FacePtr<Event::Source> events) : events_(std::move(events)) {}

  void Run() override {
    const auto timer = Object::CreateObject<Mt::TimeBasedBlocker>();
    const auto next_cycle = Object::CreateObject<Mt::MultiBlocker>();
    next_cycle->Add(wake_);
    next_cycle->Add(timer);
    for (;;) {
      std::uint32_t wait = kLongestTime;
      DispatchInput(wait);
      UpdateSwitches(wait);
      activities_.KeepTime();  // No cycle is longer than the tick takes to wrap.
      timer->SetTimeout(std::max(wait, kMinimumPollMilliseconds));
      next_cycle->Wait();
    }
  }

  void Register(const FacePtr<Event::Observer>& observer, const BaseString& name,
                const Value& data) {
    // Input that nobody was observing is no news any more.
    if (CollectInputObservers().empty()) announced_input_ = GetLastInputTime();
    events_->Observe(observer, name, data);
    wake_->Set();
  }

  void Touch(const BaseString& name) {
    activities_.Touch(name);
    wake_->Set();
  }

  ActivityTable::Latest GetLatest(const BaseString& prefix) {
    return activities_.GetLatest(prefix);
  }

 private:
  std::vector<Event::Registration> CollectInputObservers() {
    std::vector<Event::Registration> found;
    events_->Collect(ActivityMonitor::kActivityEvent, found);
    return found;
  }

  void DispatchInput(std::uint32_t& wait) {
    const std::vector<Event::Registration> registrations = CollectInputObservers();
    if (registrations.empty()) return;
    wait = kMinimumPollMilliseconds;

    const Tick input = GetLastInputTime();
    if (static_cast<std::int32_t>(input - announced_input_.exchange(input)) <= 0) return;
    for (const Event::Registration& registration : registrations) {
      IgnoreFailure([&] { registration.observer->Notify({ActivityMonitor::kActivityEvent}); });
    }
  }

  void UpdateSwitches(std::uint32_t& wait) {
    std::vector<Event::Registration> registrations;
    events_->Collect(ActivityMonitor::kActiveEvent, registrations);
    events_->Collect(ActivityMonitor::kIdleEvent, registrations);

    std::set<const SwitchState*> updated;
    std::set<const void*> notified;
    for (const Event::Registration& registration : registrations) {
      if (registration.data.empty()) continue;  // A plain observer, whose name covers the switches.
      const auto state = FromBaseFace<SwitchState>(registration.data.GetFace(kTag));
      // A switch for both events was collected twice, and a second change would go untold.
      if (!updated.insert(state.get()).second) continue;
      if (state->Update(activities_) && notified.insert(IdentityOf(registration.observer)).second) {
        IgnoreFailure([&] { registration.observer->Notify(state->MakeEvent()); });
      }
      wait = std::min(wait, state->GetQuietTime());
    }
  }

  const FacePtr<Mt::EventBasedBlocker> wake_ =
      Object::CreateObject<Mt::EventBasedBlocker>(Mt::EventBasedBlocker::kAutoResetClassId);
  const FacePtr<Event::Source> events_;
  ActivityTable activities_;
  /// Apart from the table, where anybody who asks for the input time moves it on.
  std::atomic<Tick> announced_input_ = GetLastInputTime();
};

class ActivityMonitorImpl : public Faces<ActivityMonitor> {
 public:
  std::uint32_t Notify(const Event::Info& event) override {
    const FacePtr<ActivityMonitor> self(this);  // An observer may drop the caller's reference.
    const std::uint32_t result = events_->Notify(event);
    poller_->Touch(event.name);
    return result;
  }

  void Observe(const FacePtr<Event::Observer>& observer, const BaseString& name) override {
    poller_->Register(observer, name.empty() ? kActivityEvent : name, {});
  }

  void ObserveSwitch(const FacePtr<Event::Observer>& observer, std::uint32_t idle_milliseconds,
                     const BaseString& switch_name, const BaseString& prefix) override {
    const BaseString name = switch_name.empty() ? kSwitchEvents : switch_name;
    const BaseString watched = prefix.empty() ? kActivityEvent : prefix;
    const ActivityTable::Latest latest = poller_->GetLatest(watched);
    poller_->Register(observer, name,
                      Value(Make<SwitchState>(name, watched, idle_milliseconds, latest)));
  }

  bool IsActive(std::uint32_t milliseconds, const BaseString& prefix) override {
    const std::optional<std::uint64_t> idle = poller_->GetLatest(prefix).idle;
    return idle && *idle < milliseconds;
  }

 private:
  const FacePtr<Event::Source> events_ = Object::CreateObject<Event::Source>();
  const FacePtr<Poller> poller_ = Make<Poller>(events_);
  const Mt::ScopedThread thread_{poller_};
};

class ActivityMonitorFactory : public Object::TableFactory<> {
 public:
  ActivityMonitorFactory() {
    Offer<ActivityMonitorImpl>(ActivityMonitor::kClassId, [this] { return monitor_.Get(); });
  }

 private:
  WeakSingleton<ActivityMonitorImpl> monitor_;
};

}  // namespace

FacePtr<BaseFace> MakeActivityMonitorFactory() {
  return Object::MakeFactory<ActivityMonitorFactory>();
}

}  // namespace System
