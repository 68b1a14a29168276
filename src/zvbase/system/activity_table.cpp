#include "activity_table.h"

#include <windows.h>

#include <algorithm>
#include <utility>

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

ActivityTable::ActivityTable()
    : tick_(GetTickCount()),
      input_tick_(GetLastInputTime()),
      input_time_(clock_ - GetAgeAt(tick_, input_tick_)) {}

void ActivityTable::Touch(const BaseString& name) {
  if (name.empty()) return;
  const std::lock_guard lock(mutex_);
  times_[name] = KeepTime(GetTickCount());
}

ActivityTable::Latest ActivityTable::GetLatest(const BaseString& prefix) {
  const std::lock_guard lock(mutex_);
  const Tick now = GetTickCount();
  const Time clock = KeepTime(now);
  const Time input = FollowInput(now, clock);
  std::optional<Time> latest;
  if (std::wstring_view(ActivityMonitor::kInputActivity).starts_with(prefix.view())) {
    latest = input;
  }
  for (const auto& [name, time] : times_) {
    if (name.view().starts_with(prefix.view())) latest = std::max(latest.value_or(time), time);
  }
  std::erase_if(times_,
                [clock](auto& entry) { return clock - entry.second > kMemoryMilliseconds; });

  if (!latest) return {now - kLongestTime, std::nullopt};
  const Time idle = clock - *latest;
  return {now - static_cast<Tick>(std::min<Time>(idle, kLongestTime)), idle};
}

void ActivityTable::KeepTime() {
  const std::lock_guard lock(mutex_);
  const Tick now = GetTickCount();
  FollowInput(now, KeepTime(now));
}

ActivityTable::Time ActivityTable::KeepTime(Tick now) {
  clock_ += now - std::exchange(tick_, now);
  return clock_;
}

ActivityTable::Time ActivityTable::FollowInput(Tick now, Time clock) {
  const Tick input = GetLastInputTime();
  if (input != input_tick_) {
    input_tick_ = input;
    input_time_ = clock - GetAgeAt(now, input);
  }
  return input_time_;
}

}  // namespace System
