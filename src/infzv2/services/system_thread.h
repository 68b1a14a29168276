#pragma once

#include <windows.h>

#include "condition.h"
#include "thread_impl.h"
#include "zv/runtime/unique_handle.h"

namespace Mt {

enum class EventReset { kAuto, kManual };

/// A new event that is not set.
KernelHandle MakeEvent(EventReset reset);

/// A Windows thread, and the `ThreadImpl` that it is running.
class SystemThread {
 public:
  /// The calling thread. One that was started by somebody else is adopted until it ends.
  static ThreadImpl& GetThread();
  /// Null on a thread that has not been adopted.
  static ThreadImpl* FindThread() noexcept;
  /// The auto-reset event that ends the calling thread's blocking wait. It may be set in vain.
  static HANDLE GetWakeEvent();

  /// Runs `thread` on a new system thread or, when it `leaves_no_trace`, on a parked one.
  static void Start(const FacePtr<ThreadImpl>& thread, bool leaves_no_trace);

 private:
  class Parking;

  SystemThread(FacePtr<ThreadImpl> thread, bool reusable);

  static SystemThread& GetCurrent();
  static unsigned __stdcall Main(void* self);
  static void WINAPI OnAdoptedThreadExit(void* self);

  /// False when the system thread is to end.
  bool RunThreadAndPark();

  FacePtr<ThreadImpl> thread_;
  const bool reusable_;
  KernelHandle wake_event_;

  // Guarded by the lock of `Parking`.
  FacePtr<ThreadImpl> next_thread_;
  Condition next_thread_arrived_;
};

}  // namespace Mt
