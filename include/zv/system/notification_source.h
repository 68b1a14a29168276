#pragma once

#include <cstdint>

#include "zv/framework/event.h"
#include "zv/runtime/cleanup.h"

namespace Win32 {

/// Turns Windows' notifications into events. The process shares one while anybody holds it.
///
/// Observers are not kept alive. They are called on the thread of the service runner or, outside a
/// service, of the message monitor. Answering `Event::kHandled` refuses a query; throwing keeps the
/// event from the observers that follow, and takes back no refusal given before. An empty `name`
/// asks for all events of the kind.
struct SystemNotificationSource : Cleanup::Item {
  using Base = Cleanup::Item;
  static constexpr wchar_t kId[] = L"IID_Win32::SystemNotificationSource";
  static constexpr wchar_t kClassId[] = L"CID_Win32::SystemNotificationSource";

  /// Followed by "/arrive", or by "/remove" and "/query", "/pending", "/end/success" or
  /// "/end/fail".
  static constexpr wchar_t kDeviceEvents[] = L"sysnotify/device";
  /// Followed by "/query", "/end/success" or "/end/fail".
  static constexpr wchar_t kHwConfigEvents[] = L"sysnotify/hwconfig";
  /// Followed by "/control", or by what follows "session" in the events of `System::Session`.
  static constexpr wchar_t kSessionEvents[] = L"sysnotify/session";
  /// Followed by "/suspend" and "/query", "/end/success" or "/end/fail"; by "/resume" and
  /// "/normal", "/automatic" or "/critical"; by "/status"; or by "/status/battery-low".
  static constexpr wchar_t kPowerEvents[] = L"sysnotify/power";

  // In every event: the window message and its `wParam` as numbers, its `lParam` as a handle.
  static constexpr wchar_t kMessageValue[] = L"wm";
  static constexpr wchar_t kWParamValue[] = L"wp";
  static constexpr wchar_t kLParamValue[] = L"lp";
  /// In session events, a number.
  static constexpr wchar_t kSessionValue[] = L"session";
  /// In device events: the same as whichever of the next four the event has, if any.
  static constexpr wchar_t kDeviceValue[] = L"device";
  /// A number with a bit for each drive letter.
  static constexpr wchar_t kVolumeValue[] = L"volume";
  /// A string.
  static constexpr wchar_t kPortValue[] = L"port";
  /// The 16 bytes of an interface class's GUID.
  static constexpr wchar_t kClassValue[] = L"class";
  /// A handle to the device.
  static constexpr wchar_t kHandleValue[] = L"handle";

  /// For the events whose `kDeviceValue` has the type of `filter` and matches it: volumes by any
  /// bit, ports by name (empty: all), classes and handles exactly. An empty filter is for events
  /// without that value. Bytes that are no GUID throw "sysnotify-add-dev: guid-size(%d)".
  virtual void ObserveDevice(const FacePtr<Event::Observer>& observer, const Value& filter,
                             const BaseString& name) = 0;
  virtual void ObserveHwConfig(const FacePtr<Event::Observer>& observer,
                               const BaseString& name) = 0;
  /// A number as `filter` picks one session; any other value lets all through.
  virtual void ObserveSession(const FacePtr<Event::Observer>& observer, const Value& filter,
                              const BaseString& name) = 0;
  virtual void ObservePower(const FacePtr<Event::Observer>& observer, const BaseString& name) = 0;
};

/// Where a `SystemNotificationSource` gets its notifications. A service runner offers this face.
struct RawSystemNotificationSource : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Win32::RawSystemNotificationSource";

  struct Observer : BaseFace {
    using Base = BaseFace;
    static constexpr wchar_t kId[] = L"IID_Win32::RawSystemNotificationSource::Observer";

    /// Takes `WM_POWERBROADCAST`, `WM_DEVICECHANGE` and `WM_WTSSESSION_CHANGE`, one at a time.
    /// True refuses a query. What an observer throws leaves here, unless one before it refused:
    /// the answer is then the refusal.
    virtual bool OnRawNotification(std::uint32_t message, std::uint64_t wparam,
                                   std::int64_t lparam) = 0;
  };

  /// Replaces the one observer, which is not kept alive.
  virtual void SetObserver(const FacePtr<Observer>& observer) = 0;
  /// The notifications of all sessions arrive while the result, which callers share, is held.
  virtual FacePtr<BaseFace> GetSessionTicket() = 0;
  /// Those of the devices that `filter`, a `DEV_BROADCAST_` record, describes arrive while the
  /// result is held. That Windows refuses the filter is no error.
  virtual FacePtr<BaseFace> RegisterDevice(const Binary& filter) = 0;
};

}  // namespace Win32
