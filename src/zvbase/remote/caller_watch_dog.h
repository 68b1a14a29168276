#pragma once

#include "zv/framework/blocker.h"
#include "zv/framework/thread.h"
#include "zv/runtime/critical_section.h"
#include "zv/runtime/impl.h"

namespace Object::Remote {

/// Cuts short the work for a caller that no longer exists, by interrupting the serving thread.
///
/// It waits for the caller's end as long as their channel lasts, and each request only arms it.
/// That keeps every thread switch and every call into Windows off the path of a request.
class CallerWatchDog : public Faces<Mt::Waiter> {
 public:
  /// Made on the serving thread.
  explicit CallerWatchDog(FacePtr<Mt::Blocker> watch_object);

  void Run() override;

  /// Interrupts at once when the caller is gone already.
  void Arm();
  /// No interruption is sent after this has returned.
  void Disarm() noexcept;

 private:
  const FacePtr<Mt::Blocker> watch_object_;
  const FacePtr<Mt::Thread> serving_thread_;

  CriticalSection mutex_;  // Guards everything below, and is held while interrupting.
  bool armed_ = false;
  bool caller_gone_ = false;
};

}  // namespace Object::Remote
