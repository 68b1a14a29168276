#include "notification_records.h"

#include <windows.h>
// After <windows.h>, which it needs and does not include.
#include <dbt.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string_view>

#include "zv/system/notification_source.h"

namespace Win32 {
namespace {

using Source = SystemNotificationSource;

constexpr char kTag[] = "sysnotify";

constexpr struct {
  UINT message;
  WPARAM wparam;
  const wchar_t* name;
} kNotifications[] = {
    {WM_POWERBROADCAST, PBT_APMQUERYSUSPEND, L"sysnotify/power/suspend/query"},
    {WM_POWERBROADCAST, PBT_APMQUERYSUSPENDFAILED, L"sysnotify/power/suspend/end/fail"},
    {WM_POWERBROADCAST, PBT_APMSUSPEND, L"sysnotify/power/suspend/end/success"},
    {WM_POWERBROADCAST, PBT_APMRESUMECRITICAL, L"sysnotify/power/resume/critical"},
    {WM_POWERBROADCAST, PBT_APMRESUMESUSPEND, L"sysnotify/power/resume/normal"},
    {WM_POWERBROADCAST, PBT_APMRESUMEAUTOMATIC, L"sysnotify/power/resume/automatic"},
    {WM_POWERBROADCAST, PBT_APMBATTERYLOW, L"sysnotify/power/status/battery-low"},
    {WM_POWERBROADCAST, PBT_APMPOWERSTATUSCHANGE, L"sysnotify/power/status"},

    {WM_DEVICECHANGE, DBT_QUERYCHANGECONFIG, L"sysnotify/hwconfig/query"},
    {WM_DEVICECHANGE, DBT_CONFIGCHANGED, L"sysnotify/hwconfig/end/success"},
    {WM_DEVICECHANGE, DBT_CONFIGCHANGECANCELED, L"sysnotify/hwconfig/end/fail"},

    {WM_DEVICECHANGE, DBT_DEVICEARRIVAL, L"sysnotify/device/arrive"},
    {WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVE, L"sysnotify/device/remove/query"},
    {WM_DEVICECHANGE, DBT_DEVICEQUERYREMOVEFAILED, L"sysnotify/device/remove/end/fail"},
    {WM_DEVICECHANGE, DBT_DEVICEREMOVEPENDING, L"sysnotify/device/remove/pending"},
    {WM_DEVICECHANGE, DBT_DEVICEREMOVECOMPLETE, L"sysnotify/device/remove/end/success"},

    {WM_WTSSESSION_CHANGE, WTS_CONSOLE_CONNECT, L"sysnotify/session/connection/connect/local"},
    {WM_WTSSESSION_CHANGE, WTS_CONSOLE_DISCONNECT,
     L"sysnotify/session/connection/disconnect/local"},
    {WM_WTSSESSION_CHANGE, WTS_REMOTE_CONNECT, L"sysnotify/session/connection/connect/remote"},
    {WM_WTSSESSION_CHANGE, WTS_REMOTE_DISCONNECT,
     L"sysnotify/session/connection/disconnect/remote"},
    {WM_WTSSESSION_CHANGE, WTS_SESSION_LOGON, L"sysnotify/session/user/logon"},
    {WM_WTSSESSION_CHANGE, WTS_SESSION_LOGOFF, L"sysnotify/session/user/logoff"},
    {WM_WTSSESSION_CHANGE, WTS_SESSION_LOCK, L"sysnotify/session/user/lock"},
    {WM_WTSSESSION_CHANGE, WTS_SESSION_UNLOCK, L"sysnotify/session/user/unlock"},
    {WM_WTSSESSION_CHANGE, WTS_SESSION_REMOTE_CONTROL, L"sysnotify/session/control"},
};

/// The record as a `Record`, if it is of that type and has at least `size` bytes; else null.
template <class Record>
const Record* RecordAs(const DEV_BROADCAST_HDR* header, DWORD type, std::size_t size) {
  const bool fits = header && header->dbch_size >= size && header->dbch_devicetype == type;
  return fits ? reinterpret_cast<const Record*>(header) : nullptr;
}

void AddDeviceValues(const DEV_BROADCAST_HDR* header, Event::Info& event) {
  const auto add = [&](const wchar_t* name, const Value& device) {
    event.values[name] = event.values[Source::kDeviceValue] = device;
  };
  constexpr std::size_t kPortName = offsetof(DEV_BROADCAST_PORT_W, dbcp_name);

  if (const auto* volume = RecordAs<DEV_BROADCAST_VOLUME>(
          header, DBT_DEVTYP_VOLUME, offsetof(DEV_BROADCAST_VOLUME, dbcv_flags))) {
    add(Source::kVolumeValue, Value(volume->dbcv_unitmask));
  } else if (const auto* port = RecordAs<DEV_BROADCAST_PORT_W>(header, DBT_DEVTYP_PORT,
                                                               kPortName + sizeof(wchar_t))) {
    const std::wstring_view room(port->dbcp_name, (port->dbcp_size - kPortName) / sizeof(wchar_t));
    add(Source::kPortValue, Value(BaseString(room.substr(0, room.find(L'\0')))));
  } else if (const auto* device_interface = RecordAs<DEV_BROADCAST_DEVICEINTERFACE_W>(
                 header, DBT_DEVTYP_DEVICEINTERFACE,
                 offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_name))) {
    add(Source::kClassValue, Value(Binary(&device_interface->dbcc_classguid, sizeof(GUID))));
  } else if (const auto* handle = RecordAs<DEV_BROADCAST_HANDLE>(
                 header, DBT_DEVTYP_HANDLE, offsetof(DEV_BROADCAST_HANDLE, dbch_hdevnotify))) {
    add(Source::kHandleValue, Value(Handle{reinterpret_cast<std::uint64_t>(handle->dbch_handle)}));
  }
}

/// A `Record` of that type with `field` at `offset`. All else is zero, its padding too.
template <class Record>
Binary MakeRecord(DWORD type, std::size_t offset, const Binary& field) {
  const DEV_BROADCAST_HDR header = {sizeof(Record), type, 0};
  std::uint8_t record[sizeof(Record)] = {};
  std::memcpy(record, &header, sizeof(header));
  std::copy(field.begin(), field.end(), record + offset);
  return Binary(record);
}

}  // namespace

const wchar_t* NameNotification(std::uint32_t message, std::uint64_t wparam) noexcept {
  for (const auto& known : kNotifications) {
    if (known.message == message && known.wparam == wparam) return known.name;
  }
  return nullptr;
}

Event::Info MakeNotificationEvent(const BaseString& name, std::uint32_t message,
                                  std::uint64_t wparam, std::int64_t lparam) {
  Event::Info event{name};
  event.values[Source::kMessageValue].SetNumber(message);
  event.values[Source::kWParamValue].SetNumber(static_cast<std::uint32_t>(wparam));
  event.values[Source::kLParamValue].SetHandle(static_cast<Handle>(lparam));
  if (message == WM_WTSSESSION_CHANGE) {
    event.values[Source::kSessionValue].SetNumber(static_cast<std::uint32_t>(lparam));
  } else if (name.view().starts_with(Source::kDeviceEvents)) {
    AddDeviceValues(reinterpret_cast<const DEV_BROADCAST_HDR*>(lparam), event);
  }
  return event;
}

Binary MakeDeviceFilterRecord(const Value& filter) {
  if (filter.type() == Value::Type::kBinary) {
    const Binary guid = filter.GetBinary(kTag);
    if (guid.size() != sizeof(GUID)) {
      throw Error::WithInternalLayer("sysnotify-add-dev: guid-size(%d)", kTag, guid.size());
    }
    return MakeRecord<DEV_BROADCAST_DEVICEINTERFACE_W>(
        DBT_DEVTYP_DEVICEINTERFACE, offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid),
        guid);
  }
  if (filter.type() == Value::Type::kHandle) {
    const Handle handle = filter.GetHandle(kTag);
    return MakeRecord<DEV_BROADCAST_HANDLE>(
        DBT_DEVTYP_HANDLE, offsetof(DEV_BROADCAST_HANDLE, dbch_handle), {&handle, sizeof(handle)});
  }
  return {};
}

}  // namespace Win32
