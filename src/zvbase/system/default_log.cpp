#include <utility>

#include "factories.h"
#include "thread_object.h"
#include "zv/framework/object_manager.h"
#include "zv/io/standard_io.h"
#include "zv/runtime/critical_section.h"
#include "zv/runtime/factory.h"
#include "zv/system/log.h"

namespace System {
namespace {

constexpr wchar_t kThreadValue[] = L"TID_System::LogDefault";

bool CanLogToStandardOutputs() {
  const auto manager = GetObjectManager();
  if (!manager->HasClass(LogFactory::kStandardOutputClassId) ||
      !manager->HasClass(StandardIo::kClassId)) {
    return false;
  }
  const auto io = Object::CreateObject<StandardIo>();
  return !Query<Io::Text::NullSink>(io->GetOutput(false)) &&
         !Query<Io::Text::NullSink>(io->GetOutput(true));
}

class LogDefaultImpl : public Faces<Log::Default, Mt::CurrentThread::Notification> {
 public:
  explicit LogDefaultImpl(FacePtr<Log> log = nullptr) : log_(std::move(log)) {}

  /// Makes a new holder of `log` the calling thread's.
  static FacePtr<Log::Default> MakeForThread(FacePtr<Log> log) {
    FacePtr<Log::Default> holder = Make<LogDefaultImpl>(std::move(log));
    SetCurrentThreadValue(kThreadValue, Value(holder));
    return holder;
  }

  FacePtr<Log> Get() override {
    if (FacePtr<Log> held = GetHeld()) return held;
    // Not under the lock: a host's own log may start a thread, which comes here to inherit.
    const FacePtr<Log> chosen = ChooseLog();
    const std::lock_guard lock(mutex_);
    if (!log_) log_ = chosen;
    return log_;
  }

  void Set(const FacePtr<Log>& log) override {
    FacePtr<Log> replaced;  // Released after the lock.
    const std::lock_guard lock(mutex_);
    replaced = std::exchange(log_, log);
  }

  void OnThreadAttach() override { MakeForThread(GetHeld()); }
  void OnThreadEnd() override {}

 private:
  static FacePtr<Log> ChooseLog() {
    if (CanLogToStandardOutputs()) {
      const auto factory = Object::CreateObject<LogFactory>(LogFactory::kStandardOutputClassId);
      if (FacePtr<Log> log = factory->Create({})) return log;
    }
    return Object::CreateObject<LogFactory>(LogFactory::kFileClassId)
        ->Create(Module::GetFileName() + L".log");
  }

  FacePtr<Log> GetHeld() {
    const std::lock_guard lock(mutex_);
    return log_;
  }

  CriticalSection mutex_;  // Guards log_.
  FacePtr<Log> log_;
};

class LogDefaultFactory : public Object::TableFactory<> {
 public:
  LogDefaultFactory() {
    Offer<LogDefaultImpl>(Log::Default::kClassId, [this] {
      return GetObjectManager()->HasClass(Mt::CurrentThread::kClassId) ? GetThreadHolder()
                                                                       : GetProcessHolder();
    });
  }

 private:
  static FacePtr<Log::Default> GetThreadHolder() {
    if (auto holder = QueryThreadObject<Log::Default>(kThreadValue)) return holder;
    return LogDefaultImpl::MakeForThread(nullptr);
  }

  FacePtr<Log::Default> GetProcessHolder() {
    const std::lock_guard lock(mutex_);
    if (!process_holder_) process_holder_ = Make<LogDefaultImpl>();
    return process_holder_;
  }

  CriticalSection mutex_;  // Guards process_holder_.
  FacePtr<Log::Default> process_holder_;
};

}  // namespace

FacePtr<BaseFace> MakeLogDefaultFactory() { return Object::MakeFactory<LogDefaultFactory>(); }

}  // namespace System
