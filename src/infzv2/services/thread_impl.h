#pragma once

#include <windows.h>

#include <map>
#include <optional>
#include <span>
#include <vector>

#include "condition.h"
#include "zv/framework/thread.h"
#include "zv/runtime/impl.h"
#include "zv/runtime/unique_handle.h"

namespace Mt {

/// A thread as the framework sees it. Several of them, one after the other, may run on one system
/// thread (system_thread.h).
class ThreadImpl : public Faces<Thread> {
 public:
  using Notifications = std::vector<FacePtr<CurrentThread::Notification>>;

  /// A thread that will `Run` the runnable, after telling `inherited` of itself.
  ThreadImpl(FacePtr<Runnable> runnable, Notifications inherited);
  /// A thread that somebody else has started.
  ThreadImpl();

  void Interrupt() override;
  bool HasEnded() override;
  void Join() override;
  void End(std::uint32_t reserved) noexcept override;

  bool IsInterrupted() noexcept;
  /// Returns once the inherited notifications have run.
  void WaitUntilAttached() noexcept;

  // The rest is for the thread itself.

  /// Does the thread's work, and lets go of the runnable.
  void Run() noexcept;
  /// Tells the values of the thread's end, and releases them.
  void ReleaseValues() noexcept;
  /// Wakes those who wait for the thread's end.
  void MarkEnded() noexcept;

  /// The blocking wait: the index of the handle that fired, or nothing after `milliseconds`.
  std::optional<std::size_t> WaitForAny(std::span<const HANDLE> handles,
                                        DWORD milliseconds = INFINITE);
  void CheckInterrupt();
  void ClearInterrupt();
  FacePtr<BaseFace> DeferInterrupts();
  FacePtr<BaseFace> AddInterrupter(const FacePtr<CurrentThread::Interrupter>& interrupter);

  void SetValue(const BaseString& name, const Value& value);
  Value GetValue(const BaseString& name) const;
  /// The values that want to be told of threads.
  Notifications GetNotifications() const;

  /// Set once a language has been made current.
  std::optional<std::uint32_t> language_id;
  /// How often the thread holds a `Win32::Mutex`. Only a system thread that ends abandons them.
  int held_mutexes = 0;

 private:
  class Deferral;
  class InterrupterRegistration;

  enum class Phase { kStarting, kRunning, kEnded };

  struct NamedValue {
    Value value;
    FacePtr<CurrentThread::Notification> notification;
  };

  void EnterPhase(Phase phase) noexcept;
  void Wake() noexcept;
  void WaitUntilEnded() noexcept;
  /// Throws an interruption that is due. Otherwise tells how long none will be, if none is added.
  DWORD ThrowIfDue();

  const bool adopted_;
  FacePtr<Runnable> runnable_;
  Notifications inherited_;
  std::map<BaseString, NamedValue> values_;
  /// The thread whose `End` this one is waiting in. Guarded by a lock that all threads share.
  ThreadImpl* awaited_ = nullptr;

  CriticalSection interrupters_mutex_;  // Guards interrupters_, and is held while they run.
  std::vector<CurrentThread::Interrupter*> interrupters_;

  CriticalSection mutex_;  // Guards everything below.
  Phase phase_;
  Condition phase_changed_;
  KernelHandle ended_event_;  // Made by the first `Join`.
  bool interrupt_pending_ = false;
  std::optional<ULONGLONG> ended_at_;  // The tick of the first `End`.
  int deferrals_ = 0;
  HANDLE wake_event_ = nullptr;  // Only while the thread is in a blocking wait.
};

}  // namespace Mt
