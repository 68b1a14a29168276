#pragma once

#include <cstdint>
#include <functional>

#include "zv/framework/thread.h"
#include "zv/runtime/unique_handle.h"

namespace test {

/// How long a test waits for something that must happen. Only a failing test waits that long.
inline constexpr std::uint32_t kDeadlineMilliseconds = 60'000;

/// A flag that one thread sets and others wait for. Waiting for it cannot be interrupted.
class Signal {
 public:
  Signal();

  void Set() const;
  bool IsSet() const;
  /// False when the deadline passed first.
  bool Wait() const;

 private:
  KernelHandle event_;
};

/// For what no event announces: asks until `condition` holds. False when the deadline passed first.
bool Eventually(const std::function<bool()>& condition,
                std::uint32_t milliseconds = kDeadlineMilliseconds);

/// Runs `work` on a thread of the framework, which is ended with the result. An exception other
/// than an interruption is printed, and aborts the test.
Mt::ScopedThread RunOnThread(std::function<void()> work);

/// Runs `work` with each index below `count`, all on their own threads, and waits for them.
void RunOnThreads(int count, const std::function<void(int)>& work);

}  // namespace test
