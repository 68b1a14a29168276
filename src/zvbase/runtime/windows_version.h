#pragma once

#include <windows.h>

#include <compare>

struct WindowsVersion {
  /// 0.0, older than any, when Windows cannot tell.
  static WindowsVersion Get() noexcept {
    OSVERSIONINFOW version{};
    version.dwOSVersionInfoSize = sizeof(version);
    if (!GetVersionExW(&version)) return {};
    return {version.dwMajorVersion, version.dwMinorVersion};
  }

  auto operator<=>(const WindowsVersion&) const = default;

  DWORD major = 0;
  DWORD minor = 0;
};

inline constexpr WindowsVersion kWindows2000{5, 0};
inline constexpr WindowsVersion kWindowsXp{5, 1};
