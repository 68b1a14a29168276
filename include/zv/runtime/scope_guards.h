#pragma once

#include <cstdint>
#include <utility>

/// Runs an action, which must not throw, when the scope is left.
template <class Action>
class [[nodiscard]] ScopeExit {
 public:
  explicit ScopeExit(Action action) : action_(std::move(action)) {}
  ScopeExit(const ScopeExit&) = delete;
  ScopeExit& operator=(const ScopeExit&) = delete;
  ~ScopeExit() {
    if (!dismissed_) action_();
  }

  void Dismiss() noexcept { dismissed_ = true; }

 private:
  Action action_;
  bool dismissed_ = false;
};

/// Puts the thread's last-error value back when the scope is left.
class [[nodiscard]] LastErrorGuard {
 public:
  LastErrorGuard() noexcept;
  LastErrorGuard(const LastErrorGuard&) = delete;
  LastErrorGuard& operator=(const LastErrorGuard&) = delete;
  ~LastErrorGuard();

 private:
  std::uint32_t code_;
};

/// Runs `action` and drops whatever it throws: for destructors, window procedures and the bottom
/// of a thread, where there is nobody to tell.
template <class Action>
void IgnoreFailure(Action&& action) noexcept {
  try {
    std::forward<Action>(action)();
  } catch (...) {
  }
}
