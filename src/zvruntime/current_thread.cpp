#include <atomic>

#include "zv/framework/thread.h"
#include "zv/runtime/create_object.h"

FacePtr<Mt::CurrentThread> Mt::CurrentThread::Get() {
  // Never released or replaced, so a thread that has read it can always take its own reference.
  static constinit std::atomic<CurrentThread*> cached = nullptr;

  CurrentThread* service = cached;
  if (!service) {
    auto created = Object::CreateObject<CurrentThread>();
    if (cached.compare_exchange_strong(service, created.get())) service = created.Detach();
  }
  return FacePtr(service);
}
