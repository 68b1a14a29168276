#include "caller_watch_dog.h"

#include <utility>

namespace Object::Remote {

CallerWatchDog::CallerWatchDog(FacePtr<Mt::Blocker> watch_object)
    : watch_object_(std::move(watch_object)),
      serving_thread_(Mt::CurrentThread::Get()->GetThread()) {}

void CallerWatchDog::Run() {
  watch_object_->Wait();
  const std::lock_guard lock(mutex_);
  caller_gone_ = true;
  if (armed_) serving_thread_->Interrupt();
}

void CallerWatchDog::Arm() {
  const std::lock_guard lock(mutex_);
  armed_ = true;
  if (caller_gone_) serving_thread_->Interrupt();
}

void CallerWatchDog::Disarm() noexcept {
  const std::lock_guard lock(mutex_);
  armed_ = false;
}

}  // namespace Object::Remote
