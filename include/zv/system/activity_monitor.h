#pragma once

#include <cstdint>

#include "zv/framework/event.h"

namespace System {

/// Knows when the user last typed or moved the mouse, and when other activity was last reported.
/// The process shares one while anybody holds it. It does not keep observers alive.
///
/// `Notify` passes an event on to the observers and, unless one of them throws, records it as
/// activity under its name. So the monitor can itself observe any source of events.
struct ActivityMonitor : Event::Observer {
  using Base = Event::Observer;
  static constexpr wchar_t kId[] = L"IID_System::ActivityMonitor";
  static constexpr wchar_t kClassId[] = L"CID_System::ActivityMonitor";

  /// The event that tells of the user's input, and the usual start of other activities' names.
  static constexpr wchar_t kActivityEvent[] = L"activity/event";
  /// The name under which the user's input is recorded.
  static constexpr wchar_t kInputActivity[] = L"activity/event/input";
  static constexpr wchar_t kSwitchEvents[] = L"activity/switch";
  static constexpr wchar_t kActiveEvent[] = L"activity/switch/active";
  static constexpr wchar_t kIdleEvent[] = L"activity/switch/idle";
  /// In `kIdleEvent`, a number: the milliseconds since the last activity.
  static constexpr wchar_t kIdleTimeValue[] = L"time";

  /// Registers for the events under `name` (empty: `kActivityEvent`). Input is announced on the
  /// monitor's thread, which looks for it ten times a second and drops what an observer throws.
  virtual void Observe(const FacePtr<Event::Observer>& observer, const BaseString& name) = 0;
  /// Sends `kIdleEvent` once the activities whose names begin with `prefix` (empty:
  /// `kActivityEvent`) have rested for `idle_milliseconds`, and `kActiveEvent` when one resumes,
  /// on the monitor's thread. The state that the switch starts in is not announced.
  /// `switch_name` is the one of the two that is wanted; empty or `kSwitchEvents` for both.
  virtual void ObserveSwitch(const FacePtr<Event::Observer>& observer,
                             std::uint32_t idle_milliseconds, const BaseString& switch_name,
                             const BaseString& prefix) = 0;
  /// Whether an activity whose name begins with `prefix` happened less than `milliseconds` ago;
  /// never when none did. Reported activities are forgotten after about twelve days, and the
  /// user's input is not, however long the user rests.
  virtual bool IsActive(std::uint32_t milliseconds, const BaseString& prefix) = 0;
};

}  // namespace System
