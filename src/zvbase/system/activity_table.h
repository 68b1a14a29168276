#pragma once

#include <cstdint>
#include <map>

#include "zv/runtime/base_string.h"
#include "zv/runtime/critical_section.h"

namespace System {

/// A value of `GetTickCount`, which wraps every 49 days.
using Tick = std::uint32_t;

/// The longest time that ticks can tell.
inline constexpr std::uint32_t kLongestTime = 0x7FFFFFFF;

/// The milliseconds since `tick`, at most `kLongestTime`.
std::uint32_t GetAge(Tick tick) noexcept;
/// When the user last typed or moved the mouse; now, when Windows cannot tell.
Tick GetLastInputTime() noexcept;

/// The time of the last activity under each name, the user's input among them.
class ActivityTable {
 public:
  /// How long a reported activity is kept. It must go well before its tick wraps.
  static constexpr std::uint32_t kMemoryMilliseconds = 0x3FFFFFFE;

  /// Records an activity now, unless the name is empty.
  void Touch(const BaseString& name);
  /// The latest of those whose name begins with `prefix`; `kLongestTime` ago when there is none.
  Tick GetLastActivity(const BaseString& prefix);

 private:
  CriticalSection mutex_;  // Guards times_.
  std::map<BaseString, Tick> times_;
};

}  // namespace System
