// A record's lock makes it safe to look at its target: a dying object has every record forget it,
// under that lock, before it is destroyed. To call the target, its count is pinned under the lock
// and the call is made after the lock has been left.

#include <windows.h>

#include <array>

#include "zv/runtime/critical_section.h"
#include "zv/runtime/face_ptr.h"
#include "zv/runtime/object_lifetime.h"
#include "zv/runtime/scope_guards.h"

static_assert(sizeof(BaseFace::WeakReference) == 3 * sizeof(void*));

namespace {

/// Records share a few locks, since they have no room for one and may be freed once unlocked.
CriticalSection& LockOf(const BaseFace::WeakReference* record) {
  static auto& locks = *new std::array<CriticalSection, 61>;
  return locks[reinterpret_cast<std::uintptr_t>(record) / alignof(void*) % locks.size()];
}

bool IsAlive(std::uint32_t count_word) {
  return count_word != 0 && (count_word & ObjectLifetime::kStateBits) == 0;
}

bool Pin(std::atomic<std::uint32_t>& count_word) {
  std::uint32_t word = count_word;
  while (IsAlive(word)) {
    if (count_word.compare_exchange_weak(word, word + ObjectLifetime::kStep)) return true;
  }
  return false;
}

void GiveBack(LockRecord* record) {
  if (record) Module::Unlock(*record);
}

/// May destroy the object, when everybody else has let go of it meanwhile.
void Unpin(BaseFace* object) { GiveBack(object->DetachWeakReference(nullptr)); }

}  // namespace

void BaseFace::WeakReference::AttachObject(BaseFace* object) noexcept {
  if (object) {
    DetachObject();
    count_word_ = nullptr;
    object->AttachWeakReference(this);
    if (!count_word_) return;  // It is being destroyed.
  }
  const std::lock_guard lock(LockOf(this));
  face_ = object;
}

void BaseFace::WeakReference::DetachObject() noexcept {
  BaseFace* target = nullptr;
  while (!target) {
    std::unique_lock lock(LockOf(this));
    if (!face_) return;
    if (Pin(*count_word_)) {
      target = std::exchange(face_, nullptr);
    } else if (Module::IsProcessExiting()) {
      face_ = nullptr;
    } else {
      // The dying target is on its way to this record, which must stay until it has been here.
      lock.unlock();
      Sleep(0);
    }
  }
  GiveBack(target->DetachWeakReference(this));
  Unpin(target);
}

FacePtr<BaseFace> BaseFace::WeakReference::LockObject(bool detach_if_dead) {
  std::unique_lock lock(LockOf(this));
  BaseFace* const target = face_;
  if (!target || !Pin(*count_word_)) return nullptr;
  lock.unlock();

  const ScopeExit unpin([target] { Unpin(target); });
  // The answer may be another face; the reference that comes with it is good for all of them.
  if (target->QueryInterface(nullptr)) return FacePtr<BaseFace>::Adopt(target);
  if (detach_if_dead) DetachObject();
  return nullptr;
}

bool BaseFace::WeakReference::IsExpired() const noexcept {
  const std::lock_guard lock(LockOf(this));
  return !face_ || !IsAlive(*count_word_);
}
