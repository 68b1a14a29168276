#include "system_thread.h"

#include <process.h>

#include <exception>
#include <memory>
#include <tuple>
#include <utility>
#include <vector>

namespace Mt {
namespace {

DWORD CurrentSlot() {
  static const DWORD slot = TlsAlloc();
  return slot;
}

/// The C++ runtime sets up a thread's exception state on first use, under locks that stay held if
/// an exiting process kills the thread meanwhile; its own shut-down would then wait for ever. So it
/// is done before the thread does anything else here. Not in `DllMain`: the thread library would
/// then make a record of its own for a thread that it is just starting, and never free it.
void PrepareExceptionState() {
  [[maybe_unused]] const volatile int count = std::uncaught_exceptions();
}

SystemThread* FindCurrent() {
  const LastErrorGuard last_error;
  return static_cast<SystemThread*>(TlsGetValue(CurrentSlot()));
}

}  // namespace

/// The system threads that wait for more work.
class SystemThread::Parking {
 public:
  static Parking& Get() {
    static Parking& parking = *new Parking;
    return parking;
  }

  /// False when there is no room.
  bool Enter(SystemThread& system_thread) {
    const std::lock_guard lock(mutex_);
    if (parked_.size() == kCapacity) return false;
    parked_.push_back(&system_thread);
    return true;
  }

  /// After `Enter`: the next thread to run, or null when none came in time.
  FacePtr<ThreadImpl> WaitForWork(SystemThread& system_thread) {
    const std::lock_guard lock(mutex_);
    const auto has_work = [&] { return static_cast<bool>(system_thread.next_thread_); };
    if (!system_thread.next_thread_arrived_.Wait(mutex_, has_work, kPatienceMilliseconds)) {
      std::erase(parked_, &system_thread);
    }
    return std::move(system_thread.next_thread_);
  }

  /// False when nobody is parked.
  bool HandOver(const FacePtr<ThreadImpl>& thread) {
    const std::lock_guard lock(mutex_);
    if (parked_.empty()) return false;
    SystemThread& system_thread = *parked_.back();
    parked_.pop_back();
    system_thread.next_thread_ = thread;
    system_thread.next_thread_arrived_.NotifyAll();
    return true;
  }

 private:
  static constexpr std::size_t kCapacity = 16;
  static constexpr DWORD kPatienceMilliseconds = 10'000;

  Parking() { parked_.reserve(kCapacity); }

  CriticalSection mutex_;  // Guards parked_, and the hand-over to those in it.
  std::vector<SystemThread*> parked_;
};

KernelHandle MakeEvent(EventReset reset) {
  KernelHandle event(CreateEventW(nullptr, reset == EventReset::kManual, FALSE, nullptr));
  if (!event) throw Error::FromLastError();
  return event;
}

SystemThread::SystemThread(FacePtr<ThreadImpl> thread, bool reusable)
    : thread_(std::move(thread)), reusable_(reusable) {}

SystemThread& SystemThread::GetCurrent() {
  if (SystemThread* const current = FindCurrent()) return *current;

  // Fiber storage is used only for its callback, which unlike DllMain runs outside the loader lock.
  static const DWORD exit_slot = (InfraInitialize_2_zv2(), FlsAlloc(&OnAdoptedThreadExit));
  PrepareExceptionState();
  std::unique_ptr<SystemThread> adopted(new SystemThread(Make<ThreadImpl>(), false));
  if (!TlsSetValue(CurrentSlot(), adopted.get())) throw Error::FromLastError();
  FlsSetValue(exit_slot, adopted.get());
  return *adopted.release();
}

void SystemThread::OnAdoptedThreadExit(void* self) {
  // Windows also calls this at process exit, and for a fiber that another thread deletes.
  if (Module::IsProcessExiting() || self != FindCurrent()) return;
  const std::unique_ptr<SystemThread> adopted(static_cast<SystemThread*>(self));
  adopted->thread_->ReleaseValues();
  adopted->thread_->MarkEnded();
  TlsSetValue(CurrentSlot(), nullptr);
}

ThreadImpl& SystemThread::GetThread() { return *GetCurrent().thread_; }

ThreadImpl* SystemThread::FindThread() noexcept {
  const SystemThread* const current = FindCurrent();
  return current ? current->thread_.get() : nullptr;
}

HANDLE SystemThread::GetWakeEvent() {
  KernelHandle& event = GetCurrent().wake_event_;
  if (!event) event = MakeEvent(EventReset::kAuto);
  return event.get();
}

void SystemThread::Start(const FacePtr<ThreadImpl>& thread, bool leaves_no_trace) {
  if (leaves_no_trace && Parking::Get().HandOver(thread)) return;

  std::unique_ptr<SystemThread> fresh(new SystemThread(thread, leaves_no_trace));
  const KernelHandle handle(
      reinterpret_cast<HANDLE>(_beginthreadex(nullptr, 0, &Main, fresh.get(), 0, nullptr)));
  if (!handle) throw Error::FromLastError();
  std::ignore = fresh.release();  // It belongs to `Main` now.
}

unsigned SystemThread::Main(void* self) {
  PrepareExceptionState();
  const std::unique_ptr<SystemThread> system_thread(static_cast<SystemThread*>(self));
  TlsSetValue(CurrentSlot(), self);
  while (system_thread->RunThreadAndPark()) {
  }
  TlsSetValue(CurrentSlot(), nullptr);
  return 0;
}

bool SystemThread::RunThreadAndPark() {
  thread_->Run();
  thread_->ReleaseValues();
  // Parked first, so that whoever has waited for the end finds this system thread for its next.
  const bool parked = reusable_ && thread_->held_mutexes == 0 && Parking::Get().Enter(*this);
  std::exchange(thread_, nullptr)->MarkEnded();
  if (parked) thread_ = Parking::Get().WaitForWork(*this);
  return static_cast<bool>(thread_);
}

}  // namespace Mt
