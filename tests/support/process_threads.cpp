#include "support/process_threads.h"

#include <malloc.h>
#include <tlhelp32.h>

#include "zv/runtime/unique_handle.h"

extern "C" LONG NTAPI LdrLockLoaderLock(ULONG flags, ULONG* outcome, ULONG_PTR* cookie);
extern "C" void NTAPI RtlAcquirePebLock();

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

void StopOtherThreads() {
  ULONG_PTR cookie = 0;
  LdrLockLoaderLock(0, nullptr, &cookie);
  RtlAcquirePebLock();
  HeapLock(reinterpret_cast<HANDLE>(_get_heap_handle()));
  HeapLock(GetProcessHeap());
  for (const DWORD id : ListThreads()) {
    if (id == GetCurrentThreadId()) continue;
    const KernelHandle thread(OpenThread(THREAD_ALL_ACCESS, FALSE, id));
    SuspendThread(thread.get());
    CONTEXT context{};
    context.ContextFlags = CONTEXT_CONTROL;
    GetThreadContext(thread.get(), &context);  // Returns once it has stopped or ended.
  }
}

void StopOtherThreadsAtExit() { g_last_static.stops_threads = true; }

}  // namespace test
