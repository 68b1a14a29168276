#pragma once

// The forms in which Windows gives notifications, and takes requests for them.

#include <cstdint>

#include "zv/framework/event.h"

namespace Win32 {

/// The name of the notification's event; null when there is none.
const wchar_t* NameNotification(std::uint32_t message, std::uint64_t wparam) noexcept;

/// The event of a notification that has the name `name`.
Event::Info MakeNotificationEvent(const BaseString& name, std::uint32_t message,
                                  std::uint64_t wparam, std::int64_t lparam);

/// The record that asks Windows for the events of a class or a handle; empty for other devices,
/// which need no asking. Throws "sysnotify-add-dev: guid-size(%d)".
Binary MakeDeviceFilterRecord(const Value& filter);

}  // namespace Win32
