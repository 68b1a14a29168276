#pragma once

#include <windows.h>

#include <functional>
#include <vector>

namespace test {

/// The heaps of the C runtime and of the process.
std::vector<HANDLE> ProgramHeaps();

/// The ids of this process's threads.
std::vector<DWORD> ListThreads();

/// The process's open handles. `GetProcessHandleCount` is always 0 under Wine, so this tries each
/// value.
int CountHandles();

/// What this process holds.
struct Census {
  int handles = CountHandles();
  int threads = static_cast<int>(ListThreads().size());
  /// The bytes in use in the program's heaps.
  std::size_t memory = CountHeapBytes();

 private:
  static std::size_t CountHeapBytes();
};

/// The first steps of `ExitProcess`: takes its locks, and stops the other threads wherever they
/// are.
///
/// Wine kills them with a signal, even inside its own code. The process then crashes if a thread
/// was just ending, or hangs if one held Wine's I/O lock. Suspending waits until they are out.
void StopOtherThreads();
/// Does that after the program's last static object has been destroyed.
void StopOtherThreadsAtExit();

/// Runs `action` while the other threads are stopped that way, and then lets them go on.
void WithOtherThreadsStopped(const std::function<void()>& action);

}  // namespace test
