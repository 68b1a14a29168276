#pragma once

#include <cstdint>
#include <type_traits>
#include <utility>

#include "zv/runtime/scope_guards.h"

/// Owns a Windows handle and gives it to `Close` in the end, keeping the last-error value:
/// `UniqueHandle<HKEY, RegCloseKey>`. Both 0 and -1, Windows' two ways to fail, mean no handle.
template <class T, auto Close>
class UniqueHandle {
 public:
  constexpr UniqueHandle() noexcept = default;
  explicit UniqueHandle(T handle) noexcept : handle_(handle) {}
  UniqueHandle(UniqueHandle&& other) noexcept : handle_(other.Detach()) {}
  UniqueHandle& operator=(UniqueHandle other) noexcept {
    std::swap(handle_, other.handle_);
    return *this;
  }
  ~UniqueHandle() {
    if (!*this) return;
    const LastErrorGuard last_error;
    Close(handle_);
  }

  T get() const noexcept { return handle_; }
  explicit operator bool() const noexcept {
    if constexpr (std::is_pointer_v<T>) {
      return handle_ && reinterpret_cast<std::intptr_t>(handle_) != -1;
    } else {
      return handle_ && handle_ != static_cast<T>(-1);
    }
  }

  /// Closes the handle, and returns the place for a function to store the next one.
  T* Receive() noexcept {
    *this = {};
    return &handle_;
  }
  /// Hands the handle to the caller.
  [[nodiscard]] T Detach() noexcept { return std::exchange(handle_, T{}); }

 private:
  T handle_{};
};

void CloseKernelHandle(void* handle) noexcept;

/// A `HANDLE` that `CloseHandle` closes.
using KernelHandle = UniqueHandle<void*, CloseKernelHandle>;
