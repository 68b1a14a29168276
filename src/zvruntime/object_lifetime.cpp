#include "zv/runtime/object_lifetime.h"

#include <windows.h>

#include <utility>

#include "zv/runtime/face_ptr.h"

namespace {

BaseFace::WeakReference* Held() { return reinterpret_cast<BaseFace::WeakReference*>(-1); }

}  // namespace

bool ObjectLifetime::Attach(BaseFace::WeakReference* reference) noexcept {
  if (count_word_ & kStateBits) return false;
  reference->count_word_ = &count_word_;
  reference->next_ = LockWeakList();
  weak_list_ = reference;
  return true;
}

void ObjectLifetime::Detach(BaseFace::WeakReference* reference) noexcept {
  BaseFace::WeakReference* head = LockWeakList();
  BaseFace::WeakReference** link = &head;
  while (*link && *link != reference) link = &(*link)->next_;
  if (*link) *link = reference->next_;
  weak_list_ = head;
}

BaseFace::WeakReference* ObjectLifetime::LockWeakList() noexcept {
  for (;;) {
    BaseFace::WeakReference* const head = weak_list_.exchange(Held());
    if (head != Held()) return head;
    if (Module::IsProcessExiting()) return nullptr;  // Its holder has been killed.
    Sleep(0);
  }
}

// The list stays held for good. Nobody waits for it: attaching and detaching need a reference.
void ObjectLifetime::ForgetWeakReferences() noexcept {
  for (BaseFace::WeakReference* reference = LockWeakList(); reference;) {
    // Its owner may free the record as soon as it has forgotten this object, and not before.
    std::exchange(reference, reference->next_)->AttachObject(nullptr);
  }
}

BaseFace::WeakReference::WeakReference(const WeakReference& other) { *this = other; }

// NOLINTNEXTLINE(bugprone-unhandled-self-assignment): the target is locked before it is detached.
BaseFace::WeakReference& BaseFace::WeakReference::operator=(const WeakReference& other) {
  const FacePtr<BaseFace> target = const_cast<WeakReference&>(other).LockObject(false);
  if (target) {
    AttachObject(target.get());
  } else {
    DetachObject();
  }
  return *this;
}
