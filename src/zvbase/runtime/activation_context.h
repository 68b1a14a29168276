#pragma once

#include <windows.h>

#include <optional>

#include "zv/runtime/unique_handle.h"

/// Makes the library's own manifest, rather than the host's, decide which versions of system
/// libraries and window classes the thread gets. Keeps the last-error value when it ends.
class [[nodiscard]] ActivationScope {
 public:
  ActivationScope() noexcept;
  ActivationScope(const ActivationScope&) = delete;
  ActivationScope& operator=(const ActivationScope&) = delete;
  ~ActivationScope();

 private:
  std::optional<ULONG_PTR> cookie_;
};

using LibraryHandle = UniqueHandle<HMODULE, FreeLibrary>;

/// `LoadLibraryExW` inside an `ActivationScope`. No handle on failure.
LibraryHandle LoadIsolatedLibrary(const wchar_t* name, DWORD flags = 0) noexcept;

/// A function of `module`, with the type that its declaration gives it:
/// `FindFunction<decltype(IsWow64Process)>(kernel, "IsWow64Process")`. Null when it is absent.
template <class Function>
Function* FindFunction(HMODULE module, const char* name) noexcept {
  if (!module) return nullptr;
  return reinterpret_cast<Function*>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}
