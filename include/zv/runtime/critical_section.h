#pragma once

#include <cstddef>
#include <mutex>

/// A Windows critical section, for `std::lock_guard` and `std::unique_lock`. It is re-entrant.
///
/// Use it instead of `std::mutex`: at process exit, a lock that a killed thread left held never
/// blocks the last thread.
class CriticalSection {
 public:
  CriticalSection() noexcept;
  CriticalSection(const CriticalSection&) = delete;
  CriticalSection& operator=(const CriticalSection&) = delete;
  ~CriticalSection();

  void lock() noexcept;
  void unlock() noexcept;
  /// The `CRITICAL_SECTION`.
  void* native_handle() noexcept { return storage_; }

 private:
  alignas(void*) std::byte storage_[40];
};
