/*
 * Tells whether Windows reports version 5.1 or later: 5.0 fails, 5.2 and 6.0 pass.
 */
#pragma once

#include <windows.h>

/// False also when Windows cannot tell.
inline bool IsAtLeastWindowsXp() noexcept {
  OSVERSIONINFOW version{};
  // `GetVersionExW` fails unless the size is set first.
  version.dwOSVersionInfoSize = sizeof(version);
  if (!GetVersionExW(&version)) return false;
  return version.dwMajorVersion > 5 || (version.dwMajorVersion == 5 && version.dwMinorVersion >= 1);
}
