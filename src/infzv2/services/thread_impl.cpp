/*
 * Runs a framework thread's work and lets other threads interrupt, end or join it. On a thread
 * started here, `Run`, `ReleaseValues` and `MarkEnded` follow each other in that order.
 * `Interrupt` and `End` first record their request under `mutex_`, then `Wake` sets the event of a
 * blocking wait and calls the registered interrupters. The thread meets the request in
 * `ThrowIfDue`, reached from `CheckInterrupt` or `WaitForAny`. The named values have no lock, so
 * they are for the thread itself.
 */
#include "thread_impl.h"

#include <algorithm>
#include <array>
#include <utility>

#include "system_thread.h"
#include "zv/runtime/not_null.h"

namespace Mt {
namespace {

/// How long an ended thread may still wait while it defers interruptions. Without it, its last
/// words to a peer would be lost; without a limit, a silent peer would hang whoever ends it.
constexpr ULONGLONG kEndGraceMilliseconds = 2000;

/// Releasing values may store new ones; this many rounds are made before they are given up on.
constexpr int kReleaseRounds = 8;

CriticalSection& AwaitedMutex() {
  static CriticalSection& mutex = *new CriticalSection;
  return mutex;
}

}  // namespace

class ThreadImpl::Deferral : public Faces<BaseFace> {
 public:
  explicit Deferral(ThreadImpl* thread) : thread_(thread) { Add(1); }
  ~Deferral() { Add(-1); }

 private:
  void Add(int count) {
    const std::lock_guard lock(thread_->mutex_);
    thread_->deferrals_ += count;
  }

  const FacePtr<ThreadImpl> thread_;
};

class ThreadImpl::InterrupterRegistration : public Faces<BaseFace> {
 public:
  InterrupterRegistration(ThreadImpl* thread, FacePtr<CurrentThread::Interrupter> interrupter)
      : thread_(thread), interrupter_(std::move(interrupter)) {
    const std::lock_guard lock(thread_->interrupters_mutex_);
    thread_->interrupters_.push_back(interrupter_.get());
  }

  // Waits while `Wake` runs interrupters on another thread, so no call through this registration
  // is under way once it is gone.
  ~InterrupterRegistration() {
    const std::lock_guard lock(thread_->interrupters_mutex_);
    auto& all = thread_->interrupters_;
    all.erase(std::find(all.begin(), all.end(), interrupter_.get()));
  }

 private:
  const FacePtr<ThreadImpl> thread_;
  const FacePtr<CurrentThread::Interrupter> interrupter_;
};

ThreadImpl::ThreadImpl(FacePtr<Runnable> runnable, Notifications inherited)
    : adopted_(false),
      runnable_(std::move(runnable)),
      inherited_(std::move(inherited)),
      phase_(inherited_.empty() ? Phase::kRunning : Phase::kStarting) {}

ThreadImpl::ThreadImpl() : adopted_(true), phase_(Phase::kRunning) {}

void ThreadImpl::Run() noexcept {
  for (const auto& notification : std::exchange(inherited_, {})) {
    IgnoreFailure([&] { notification->OnThreadAttach(); });
  }
  EnterPhase(Phase::kRunning);
  IgnoreFailure([this] {
    runnable_->Prepare(FacePtr<Thread>(this));
    runnable_->Run();
  });
  // Let go before `ReleaseValues`, so a runnable that is destroyed here can still use the thread's
  // values.
  runnable_ = nullptr;
}

void ThreadImpl::ReleaseValues() noexcept {
  for (int round = 0; round < kReleaseRounds && !values_.empty(); ++round) {
    IgnoreFailure([this] {
      for (const auto& notification : GetNotifications()) {
        IgnoreFailure([&] { notification->OnThreadEnd(); });
      }
    });
    // The table is emptied before its values are destroyed at the end of the round: what their
    // destructors store lands in the new table and gets the next round.
    const auto released = std::exchange(values_, {});
  }
}

void ThreadImpl::MarkEnded() noexcept { EnterPhase(Phase::kEnded); }

void ThreadImpl::EnterPhase(Phase phase) noexcept {
  {
    const std::lock_guard lock(mutex_);
    phase_ = phase;
    if (phase == Phase::kEnded && ended_event_) SetEvent(ended_event_.get());
  }
  phase_changed_.NotifyAll();
}

void ThreadImpl::WaitUntilAttached() noexcept {
  const std::lock_guard lock(mutex_);
  phase_changed_.Wait(mutex_, [this] { return phase_ != Phase::kStarting; });
}

bool ThreadImpl::HasEnded() {
  const std::lock_guard lock(mutex_);
  return phase_ == Phase::kEnded;
}

void ThreadImpl::Join() {
  std::unique_lock lock(mutex_);
  if (phase_ == Phase::kEnded) return;
  // Checked and made under the lock that `EnterPhase` holds when it sets the event, so the end
  // cannot slip in between. Manual reset lets one event release every joiner, early or late.
  if (!ended_event_) ended_event_ = MakeEvent(EventReset::kManual);
  const HANDLE ended = ended_event_.get();
  lock.unlock();
  SystemThread::GetThread().WaitForAny({&ended, 1});
}

void ThreadImpl::Interrupt() {
  {
    const std::lock_guard lock(mutex_);
    interrupt_pending_ = true;
  }
  Wake();
}

void ThreadImpl::End(std::uint32_t /*reserved*/) noexcept {
  if (Module::IsProcessExiting()) return;
  {
    const std::lock_guard lock(mutex_);
    if (!ended_at_) ended_at_ = GetTickCount64();
  }
  Wake();
  if (!adopted_) WaitUntilEnded();
}

void ThreadImpl::Wake() noexcept {
  {
    const std::lock_guard lock(mutex_);
    if (wake_event_) SetEvent(wake_event_);
  }
  const std::lock_guard lock(interrupters_mutex_);
  // By index, because an interrupter may give up its registration.
  for (std::size_t i = interrupters_.size(); i-- > 0;) {
    if (i < interrupters_.size()) IgnoreFailure([&] { FacePtr(interrupters_[i])->Interrupt(); });
  }
}

void ThreadImpl::WaitUntilEnded() noexcept {
  ThreadImpl* const caller = SystemThread::FindThread();
  if (caller) {
    const std::lock_guard lock(AwaitedMutex());
    // Follows who waits for whom. If A ends B, B ends C and C ends A, the walk from A reaches C,
    // the caller, which returns instead of closing a circle in which nobody could end. A thread
    // that ends itself stops at the first step.
    for (const ThreadImpl* thread = this; thread; thread = thread->awaited_) {
      if (thread == caller) return;
    }
    caller->awaited_ = this;
  }
  {
    const std::lock_guard lock(mutex_);
    phase_changed_.Wait(mutex_, [this] { return phase_ == Phase::kEnded; });
  }
  if (caller) {
    const std::lock_guard lock(AwaitedMutex());
    caller->awaited_ = nullptr;
  }
}

bool ThreadImpl::IsInterrupted() noexcept {
  const std::lock_guard lock(mutex_);
  return interrupt_pending_ || ended_at_;
}

// Needs `mutex_` held. A plain interruption is used up by the throw, while an `End` stays due for
// every later check. Under a deferral a plain interruption stays pending, and an `End` 500 ms ago
// gives 1500 ms more.
DWORD ThreadImpl::ThrowIfDue() {
  if (deferrals_ > 0) {
    if (!ended_at_) return INFINITE;
    const ULONGLONG passed = GetTickCount64() - *ended_at_;
    if (passed < kEndGraceMilliseconds) return static_cast<DWORD>(kEndGraceMilliseconds - passed);
  } else if (!std::exchange(interrupt_pending_, false) && !ended_at_) {
    return INFINITE;
  }
  throw Error::WithLayer(ErrorCode::kInterrupted);
}

void ThreadImpl::CheckInterrupt() {
  const std::lock_guard lock(mutex_);
  ThrowIfDue();
}

void ThreadImpl::ClearInterrupt() {
  const std::lock_guard lock(mutex_);
  interrupt_pending_ = false;
}

std::optional<std::size_t> ThreadImpl::WaitForAny(std::span<const HANDLE> handles,
                                                  DWORD milliseconds) {
  // Windows reports the first handle that is signalled, so with ours first an interruption wins.
  std::array<HANDLE, MAXIMUM_WAIT_OBJECTS> all;
  if (handles.size() >= all.size()) throw Error::FromSystemError(ERROR_INVALID_PARAMETER);
  all[0] = SystemThread::GetWakeEvent();
  std::copy(handles.begin(), handles.end(), all.begin() + 1);
  const auto count = static_cast<DWORD>(handles.size() + 1);

  const ULONGLONG start = GetTickCount64();
  for (DWORD remaining = milliseconds;;) {
    std::unique_lock lock(mutex_);
    const DWORD slice = std::min(remaining, ThrowIfDue());
    // Published under the same lock as the check: a request recorded before it is thrown above,
    // and one recorded after it finds the event to set.
    wake_event_ = all[0];
    lock.unlock();
    const DWORD outcome = WaitForMultipleObjects(count, all.data(), FALSE, slice);
    const DWORD failure = GetLastError();
    lock.lock();
    wake_event_ = nullptr;
    lock.unlock();

    if (outcome == WAIT_FAILED) throw Error::FromSystemError(failure);
    if (outcome == WAIT_TIMEOUT) {
      // A slice cut short by the grace period is not the caller's timeout: of 5000 ms with 1500 ms
      // of grace left, the first round waits 1500, and the check in the next one throws.
      if (slice == remaining) return std::nullopt;
    } else if (outcome != WAIT_OBJECT_0) {
      // Slot 0 is the wake event, so the caller's indices are one lower: outcome 2 gives 1, and so
      // does 130, an abandoned mutex in slot 2.
      return (outcome >= WAIT_ABANDONED_0 ? outcome - WAIT_ABANDONED_0 : outcome) - 1;
    }
    if (milliseconds != INFINITE) {
      remaining = milliseconds - std::min<ULONGLONG>(milliseconds, GetTickCount64() - start);
    }
  }
}

FacePtr<BaseFace> ThreadImpl::DeferInterrupts() { return Make<Deferral>(this); }

FacePtr<BaseFace> ThreadImpl::AddInterrupter(
    const FacePtr<CurrentThread::Interrupter>& interrupter) {
  FacePtr<BaseFace> registration = Make<InterrupterRegistration>(this, NotNull(interrupter));
  // Registered first, then checked, so a request that came before the registration is not missed;
  // one that comes in between can call the interrupter twice.
  if (IsInterrupted()) interrupter->Interrupt();
  return registration;
}

void ThreadImpl::SetValue(const BaseString& name, const Value& value) {
  NamedValue entry{value, nullptr};
  if (value.type() == Value::Type::kObject) {
    entry.notification = Query<CurrentThread::Notification>(value.GetFace());
  }
  // Swapped, so that the old value goes when the table is whole again: it may use the table.
  std::swap(values_[name], entry);
}

Value ThreadImpl::GetValue(const BaseString& name) const {
  const auto found = values_.find(name);
  return found == values_.end() ? Value() : found->second.value;
}

// The list holds references of its own, so callbacks may change the table while it is walked.
ThreadImpl::Notifications ThreadImpl::GetNotifications() const {
  Notifications notifications;
  for (const auto& [name, entry] : values_) {
    if (entry.notification) notifications.push_back(entry.notification);
  }
  return notifications;
}

}  // namespace Mt
