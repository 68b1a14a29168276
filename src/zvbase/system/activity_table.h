#pragma once

#include <cstdint>
#include <map>
#include <optional>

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
  /// How long a reported activity is kept: about twelve days.
  static constexpr std::uint32_t kMemoryMilliseconds = 0x3FFFFFFE;

  /// The latest activity under a prefix.
  struct Latest {
    /// When it was; `kLongestTime` ago when there is none, or it is older.
    Tick tick;
    /// The milliseconds since; none when nothing happened, or what did has been forgotten.
    std::optional<std::uint64_t> idle;
  };

  ActivityTable();

  /// Records an activity now, unless the name is empty.
  void Touch(const BaseString& name);
  /// The latest of those whose name begins with `prefix`.
  Latest GetLatest(const BaseString& prefix);
  /// Moves the table's clock on. Done more often than the tick wraps, it keeps every age right
  /// however long nobody asks.
  void KeepTime();

 private:
  /// Milliseconds that do not wrap, counted on from the ticks seen under the lock.
  using Time = std::uint64_t;

  Time KeepTime(Tick now);
  /// The input time is the same for as long as the user rests, and so cannot tell more than
  /// `kLongestTime` on its own: it is timed from when it changed.
  Time FollowInput(Tick now, Time clock);

  CriticalSection mutex_;  // Guards all below.
  Tick tick_;
  Time clock_ = kLongestTime;  // Not 0, so that the input before the table can be dated.
  std::map<BaseString, Time> times_;
  Tick input_tick_;
  Time input_time_;
};

}  // namespace System
