#pragma once

#include <windows.h>

#include "zv/runtime/critical_section.h"

/// A Windows condition variable.
class Condition {
 public:
  void NotifyAll() noexcept { WakeAllConditionVariable(&native_); }

  /// The caller holds `mutex` exactly once. False when the time passed before `done` was true.
  template <class Predicate>
  bool Wait(CriticalSection& mutex, Predicate done, DWORD milliseconds = INFINITE) noexcept {
    auto* const section = static_cast<CRITICAL_SECTION*>(mutex.native_handle());
    while (!done()) {
      if (!SleepConditionVariableCS(&native_, section, milliseconds)) return done();
    }
    return true;
  }

 private:
  CONDITION_VARIABLE native_ = CONDITION_VARIABLE_INIT;
};
