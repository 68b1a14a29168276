#include "factories.h"
#include "system_thread.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/not_null.h"

namespace Mt {
namespace {

class CurrentThreadImpl : public Faces<CurrentThread> {
 public:
  FacePtr<Thread> GetThread() override { return FacePtr<Thread>(&SystemThread::GetThread()); }

  bool IsInterrupted() noexcept override {
    ThreadImpl* const thread = SystemThread::FindThread();
    return thread && thread->IsInterrupted();
  }

  FacePtr<Thread> StartThread(const FacePtr<Runnable>& runnable) override {
    const bool is_waiter = static_cast<bool>(Query<Waiter>(NotNull(runnable)));
    auto thread = Make<ThreadImpl>(runnable, SystemThread::GetThread().GetNotifications());
    SystemThread::Start(thread, is_waiter);
    // The new thread inherits what this one has now, not what it may store next.
    if (!is_waiter) thread->WaitUntilAttached();
    return thread;
  }

  void SetValue(const BaseString& name, const Value& value) override {
    SystemThread::GetThread().SetValue(name, value);
  }
  Value GetValue(const BaseString& name) override {
    return SystemThread::GetThread().GetValue(name);
  }
  FacePtr<BaseFace> AddInterrupter(const FacePtr<Interrupter>& interrupter) override {
    return SystemThread::GetThread().AddInterrupter(interrupter);
  }
  void ClearInterrupt() override { SystemThread::GetThread().ClearInterrupt(); }
  void CheckInterrupt() override { SystemThread::GetThread().CheckInterrupt(); }
  FacePtr<BaseFace> DeferInterrupts(std::uint32_t /*reserved*/) override {
    return SystemThread::GetThread().DeferInterrupts();
  }
};

struct CurrentThreadFactory : Object::TableFactory<> {
  CurrentThreadFactory() {
    // Modules keep the service for good, so like a factory it must not count as a live object.
    const auto service =
        Impl<CurrentThreadImpl, Object::FactoryRegistration::NoLockerFactory>::New();
    Offer<CurrentThreadImpl>(CurrentThread::kClassId, [service] { return FacePtr(service); });
  }
};

}  // namespace
}  // namespace Mt

FacePtr<BaseFace> MakeCurrentThreadFactory() {
  return Object::MakeFactory<Mt::CurrentThreadFactory>();
}
