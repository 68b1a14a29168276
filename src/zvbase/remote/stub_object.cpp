#include "stub_object.h"

#include <utility>

#include "zv/framework/object_manager.h"
#include "zv/runtime/scope_guards.h"

namespace Object::Remote {

FacePtr<StubObject> StubObject::Create(const FacePtr<BaseFace>& object,
                                       const BaseString& interface_id) {
  const auto face = FacePtr<BaseFace>::Adopt(object->QueryInterface(interface_id.c_str()));
  const BaseString class_name = StubClassName(interface_id);
  if (!face || !GetObjectManager()->HasClass(class_name)) return nullptr;

  auto stub = CreateObject<Stub>(class_name);
  stub->Bind(face.get());
  return Make<StubObject>(face, interface_id, std::move(stub));
}

StubObject::StubObject(const FacePtr<BaseFace>& face, const BaseString& interface_id,
                       FacePtr<Stub> stub)
    : interface_id(interface_id), strong(face), weak(face), stub_(std::move(stub)) {}

void StubObject::Call(std::uint32_t method, CallReadArchive& arguments, CallWriteArchive& results) {
  const FacePtr<Mt::CurrentThread> current = Mt::CurrentThread::Get();
  std::unique_lock lock(mutex_);
  const auto call = calls_.insert(calls_.end(), {current->GetThread()});
  lock.unlock();

  const ScopeExit unregister([&] {
    lock.lock();
    if (call->interrupted) current->ClearInterrupt();
    calls_.erase(call);
  });
  stub_->Dispatch(method, arguments, results);
}

void StubObject::InterruptCalls() {
  const std::lock_guard lock(mutex_);
  for (RunningCall& call : calls_) {
    call.interrupted = true;
    call.thread->Interrupt();
  }
}

}  // namespace Object::Remote
