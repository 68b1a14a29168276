#include "activity_table.h"

#include <windows.h>

#include <algorithm>

#include "zv/system/activity_monitor.h"

namespace System {
namespace {

/// Input is stamped by another clock, and so can be a little ahead of `GetTickCount`.
constexpr std::uint32_t kClockSkewMilliseconds = 60'000;

std::uint32_t GetAgeAt(Tick now, Tick tick) {
  return tick - now <= kClockSkewMilliseconds ? 0 : std::min(now - tick, kLongestTime);
}

}  // namespace

std::uint32_t GetAge(Tick tick) noexcept { return GetAgeAt(GetTickCount(), tick); }

Tick GetLastInputTime() noexcept {
  LASTINPUTINFO input{sizeof(input), 0};
  return GetLastInputInfo(&input) ? input.dwTime : GetTickCount();
}

void ActivityTable::Touch(const BaseString& name) {
  if (name.empty()) return;
  const std::lock_guard lock(mutex_);
  times_[name] = GetTickCount();
}

Tick ActivityTable::GetLastActivity(const BaseString& prefix) {
  const std::lock_guard lock(mutex_);
  times_[ActivityMonitor::kInputActivity] = GetLastInputTime();

  const Tick now = GetTickCount();
  Tick last = now - kLongestTime;
  for (const auto& [name, time] : times_) {
    if (name.view().starts_with(prefix.view()) && GetAgeAt(now, time) < GetAgeAt(now, last)) {
      last = time;
    }
  }
  std::erase_if(times_,
                [now](auto& entry) { return GetAgeAt(now, entry.second) > kMemoryMilliseconds; });
  return last;
}

}  // namespace System
