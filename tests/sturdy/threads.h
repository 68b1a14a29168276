#pragma once

#include <windows.h>
// After <windows.h>, which it needs and does not include.
#include <tlhelp32.h>

#include <vector>

#include "zv/runtime/unique_handle.h"

namespace test {

/// The ids of this process's threads.
inline std::vector<DWORD> ListThreads() {
  const KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  THREADENTRY32 thread{};
  thread.dwSize = sizeof(thread);
  std::vector<DWORD> ids;
  for (BOOL found = Thread32First(snapshot.get(), &thread); found;
       found = Thread32Next(snapshot.get(), &thread)) {
    if (thread.th32OwnerProcessID == GetCurrentProcessId()) ids.push_back(thread.th32ThreadID);
  }
  return ids;
}

}  // namespace test
