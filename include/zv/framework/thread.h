#pragma once

// Threads that can be interrupted and ended. Both make the thread's current or next blocking wait
// (zv/framework/blocker.h) or interruption point throw `ErrorCode::kInterrupted`.

#include <cstdint>
#include <utility>

#include "zv/runtime/face_ptr.h"
#include "zv/runtime/value.h"

namespace Mt {

/// One thread, whoever started it. The object may outlive it; any thread may use it.
struct Thread : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Mt::Thread";

  /// Interrupts the thread without waiting. The request is pending until it has been thrown once.
  virtual void Interrupt() = 0;
  /// Whether the thread has let go of its runnable and of its values.
  virtual bool HasEnded() = 0;
  /// Waits until `HasEnded`. This is a blocking wait of the calling thread.
  virtual void Join() = 0;
  /// Interrupts the thread for good, even before it has begun to run, and waits until `HasEnded`.
  ///
  /// It does not wait where that could never finish: on the thread itself, on a thread that is
  /// waiting here for the caller, on a thread that `StartThread` did not start, or at process exit.
  virtual void End(std::uint32_t reserved = 0) noexcept = 0;
};

/// The work of a thread. An exception that leaves it ends that thread only.
struct Runnable : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Mt::Runnable";

  /// Called on the new thread before `Run`.
  virtual void Prepare(const FacePtr<Thread>& /*thread*/) {}
  virtual void Run() = 0;
};

/// A runnable that only waits on blockers and signals others, and so leaves no trace on its system
/// thread: no window, desktop, impersonation or lock taken directly from Windows.
///
/// That lets it run on a parked thread, which is far cheaper than a new one. Every other runnable
/// gets a system thread of its own.
struct Waiter : Runnable {
  using Base = Runnable;
  static constexpr wchar_t kId[] = L"IID_Mt::Waiter";
};

/// The service that starts threads, and acts for whichever thread calls it.
struct CurrentThread : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Mt::CurrentThread";
  static constexpr wchar_t kClassId[] = L"CID_Mt::CurrentThreadImpl";

  /// A per-thread value with this face is told of threads. What it throws is dropped.
  struct Notification : BaseFace {
    using Base = BaseFace;
    static constexpr wchar_t kId[] = L"IID_Mt::CurrentThread::Notification";

    /// On a thread that the value's thread has started, before its runnable. Unless that is a
    /// `Waiter`, `StartThread` returns only afterwards.
    virtual void OnThreadAttach() = 0;
    /// On the value's own thread, when it ends.
    virtual void OnThreadEnd() = 0;
  };

  /// Wakes a thread that waits for something other than a blocker.
  struct Interrupter : BaseFace {
    using Base = BaseFace;
    static constexpr wchar_t kId[] = L"IID_Mt::CurrentThread::Interrupter";

    /// Called on the interrupting thread. It must not block.
    virtual void Interrupt() = 0;
  };

  /// The service, which each module creates once and keeps.
  static FacePtr<CurrentThread> Get();

  virtual FacePtr<Thread> GetThread() = 0;
  /// Whether an interruption is pending. It stays pending.
  virtual bool IsInterrupted() noexcept = 0;
  /// Starts a thread, which holds `runnable` until its `Run` is over. Not for use in `DllMain`.
  virtual FacePtr<Thread> StartThread(const FacePtr<Runnable>& runnable) = 0;
  /// Stores a named value, which is released when the thread ends.
  virtual void SetValue(const BaseString& name, const Value& value) = 0;
  /// Empty when none is stored.
  virtual Value GetValue(const BaseString& name) = 0;
  /// Has `interrupter` called whenever the thread is interrupted, and at once if it already is.
  /// It is not called any more once the result has been released.
  virtual FacePtr<BaseFace> AddInterrupter(const FacePtr<Interrupter>& interrupter) = 0;
  /// Drops a pending `Thread::Interrupt`. A `Thread::End` stays.
  virtual void ClearInterrupt() = 0;
  /// The interruption point.
  virtual void CheckInterrupt() = 0;
  /// Keeps interruptions pending while the result is held, so that clean-up can finish its waits.
  /// A `Thread::End` is held back for two seconds at most.
  virtual FacePtr<BaseFace> DeferInterrupts(std::uint32_t reserved = 0) = 0;
};

/// Starts a thread, and ends it when this goes.
class ScopedThread {
 public:
  ScopedThread() noexcept = default;
  explicit ScopedThread(const FacePtr<Runnable>& runnable)
      : thread_(CurrentThread::Get()->StartThread(runnable)) {}
  ScopedThread(ScopedThread&& other) noexcept = default;
  ScopedThread& operator=(ScopedThread other) noexcept {
    std::swap(thread_, other.thread_);
    return *this;
  }
  ~ScopedThread() {
    if (thread_) thread_->End();
  }

  Thread* operator->() const noexcept { return thread_.get(); }
  explicit operator bool() const noexcept { return static_cast<bool>(thread_); }

 private:
  FacePtr<Thread> thread_;
};

}  // namespace Mt

inline void SetCurrentThreadValue(const BaseString& name, const Value& value) {
  Mt::CurrentThread::Get()->SetValue(name, value);
}

inline Value GetCurrentThreadValue(const BaseString& name) {
  return Mt::CurrentThread::Get()->GetValue(name);
}
