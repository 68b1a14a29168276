#include "notification_records.h"

#include <windows.h>
// After <windows.h>, which it needs and does not include.
#include <dbt.h>

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <span>
#include <string>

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

using Bytes = std::span<const std::uint8_t>;

constexpr std::size_t kUnitMaskOffset = offsetof(DEV_BROADCAST_VOLUME, dbcv_unitmask);
constexpr std::size_t kPortNameOffset = offsetof(DEV_BROADCAST_PORT_W, dbcp_name);
constexpr std::size_t kClassOffset = offsetof(DEV_BROADCAST_DEVICEINTERFACE_W, dbcc_classguid);
constexpr std::size_t kHandleOffset = offsetof(DEV_BROADCAST_HANDLE, dbch_handle);

/// The `DEV_BROADCAST_` record at `lparam`, which begins with its size and need not be aligned.
Bytes GetRecord(std::int64_t lparam) {
  const auto* const start = reinterpret_cast<const std::uint8_t*>(lparam);
  DWORD size = 0;
  if (start) std::memcpy(&size, start, sizeof(size));
  return {start, size};
}

/// Nothing when the record is too short for the field.
template <class T>
std::optional<T> ReadField(Bytes record, std::size_t offset) {
  if (record.size() < offset + sizeof(T)) return std::nullopt;
  T field;
  std::memcpy(&field, &record[offset], sizeof(T));
  return field;
}

/// Up to its NUL or the end of the record; nothing when there is no room for a character.
std::optional<BaseString> ReadText(Bytes record, std::size_t offset) {
  if (!ReadField<wchar_t>(record, offset)) return std::nullopt;
  std::wstring text;
  while (const wchar_t next = ReadField<wchar_t>(record, offset).value_or(L'\0')) {
    text += next;
    offset += sizeof(wchar_t);
  }
  return BaseString(text);
}

void AddDeviceValues(Bytes record, Event::Info& event) {
  const auto add = [&](const wchar_t* name, const auto& field) {
    if (field) event.values[name] = event.values[Source::kDeviceValue] = Value(*field);
  };
  const auto type = ReadField<DWORD>(record, offsetof(DEV_BROADCAST_HDR, dbch_devicetype));
  if (type == DWORD{DBT_DEVTYP_VOLUME}) {
    add(Source::kVolumeValue, ReadField<std::uint32_t>(record, kUnitMaskOffset));
  } else if (type == DWORD{DBT_DEVTYP_PORT}) {
    add(Source::kPortValue, ReadText(record, kPortNameOffset));
  } else if (type == DWORD{DBT_DEVTYP_DEVICEINTERFACE}) {
    const auto guid = ReadField<GUID>(record, kClassOffset);
    if (guid) add(Source::kClassValue, std::optional(Binary(&*guid, sizeof(GUID))));
  } else if (type == DWORD{DBT_DEVTYP_HANDLE}) {
    add(Source::kHandleValue, ReadField<Handle>(record, kHandleOffset));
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
    AddDeviceValues(GetRecord(lparam), event);
  }
  return event;
}

Binary MakeDeviceFilterRecord(const Value& filter) {
  if (filter.type() == Value::Type::kBinary) {
    const Binary guid = filter.GetBinary(kTag);
    if (guid.size() != sizeof(GUID)) {
      throw Error::WithInternalLayer("sysnotify-add-dev: guid-size(%d)", kTag, guid.size());
    }
    return MakeRecord<DEV_BROADCAST_DEVICEINTERFACE_W>(DBT_DEVTYP_DEVICEINTERFACE, kClassOffset,
                                                       guid);
  }
  if (filter.type() == Value::Type::kHandle) {
    const Handle handle = filter.GetHandle(kTag);
    return MakeRecord<DEV_BROADCAST_HANDLE>(DBT_DEVTYP_HANDLE, kHandleOffset,
                                            {&handle, sizeof(handle)});
  }
  return {};
}

}  // namespace Win32
