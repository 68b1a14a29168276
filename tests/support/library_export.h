#pragma once

#include <windows.h>

namespace test {

/// An export of zvbase.dll; the test program has its own of the same names.
template <class Function>
Function* LibraryExport(const char* name) {
  return reinterpret_cast<Function*>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"zvbase.dll"), name)));
}

}  // namespace test
