#include "support/process_threads.h"

#include <malloc.h>
#include <tlhelp32.h>

#include "zv/runtime/unique_handle.h"

extern "C" LONG NTAPI LdrLockLoaderLock(ULONG flags, ULONG* outcome, ULONG_PTR* cookie);
extern "C" LONG NTAPI LdrUnlockLoaderLock(ULONG flags, ULONG_PTR cookie);
extern "C" void NTAPI RtlAcquirePebLock();
extern "C" void NTAPI RtlReleasePebLock();

namespace test {
namespace {

/// Made before all other statics of the program, and so destroyed just before `ExitProcess`.
struct LastStatic {
  ~LastStatic() {
    if (stops_threads) StopOtherThreads();
  }

  bool stops_threads = false;
} g_last_static [[gnu::init_priority(101)]];

}  // namespace

std::vector<HANDLE> ProgramHeaps() {
  return {reinterpret_cast<HANDLE>(_get_heap_handle()), GetProcessHeap()};
}

std::vector<DWORD> ListThreads() {
  const KernelHandle snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0));
  THREADENTRY32 thread{};
  thread.dwSize = sizeof(thread);
  std::vector<DWORD> ids;
  for (BOOL found = Thread32First(snapshot.get(), &thread); found;
       found = Thread32Next(snapshot.get(), &thread)) {
    if (thread.th32OwnerProcessID == GetCurrentProcessId()) ids.push_back(thread.th32ThreadID);
  }
  return ids;
}

int CountHandles() {
  constexpr std::uintptr_t kStep = 4;
  constexpr std::uintptr_t kEnd = 4096 * kStep;
  int count = 0;
  for (std::uintptr_t value = kStep; value < kEnd; value += kStep) {
    DWORD flags = 0;
    if (GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
  }
  return count;
}

std::size_t Census::CountHeapBytes() {
  std::size_t total = 0;
  for (HANDLE heap : ProgramHeaps()) {
    HeapLock(heap);
    PROCESS_HEAP_ENTRY entry{};
    while (HeapWalk(heap, &entry)) {
      if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) total += entry.cbData;
    }
    HeapUnlock(heap);
  }
  return total;
}

namespace {

/// Takes the locks, and stops the other threads, which it adds to `stopped`. Returns the loader
/// lock's cookie.
ULONG_PTR Stop(std::vector<KernelHandle>& stopped) {
  ULONG_PTR cookie = 0;
  LdrLockLoaderLock(0, nullptr, &cookie);
  RtlAcquirePebLock();
  for (HANDLE heap : ProgramHeaps()) HeapLock(heap);
  for (const DWORD id : ListThreads()) {
    if (id == GetCurrentThreadId()) continue;
    KernelHandle thread(OpenThread(THREAD_ALL_ACCESS, FALSE, id));
    if (SuspendThread(thread.get()) == static_cast<DWORD>(-1)) continue;
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(thread.get(), &context);  // Returns once it has stopped or ended.
    stopped.push_back(std::move(thread));
  }
  return cookie;
}

}  // namespace

void StopOtherThreads() {
  std::vector<KernelHandle> stopped;
  Stop(stopped);
}

void WithOtherThreadsStopped(const std::function<void()>& action) {
  std::vector<KernelHandle> stopped;
  const ULONG_PTR cookie = Stop(stopped);
  action();
  for (const KernelHandle& thread : stopped) ResumeThread(thread.get());
  for (HANDLE heap : ProgramHeaps()) HeapUnlock(heap);
  RtlReleasePebLock();
  LdrUnlockLoaderLock(0, cookie);
}

void StopOtherThreadsAtExit() { g_last_static.stops_threads = true; }

}  // namespace test
