#pragma once

#include <atomic>
#include <cstdint>

#include "zv/runtime/base_face.h"

/// An object's reference count and the list of the weak references that point at it.
class ObjectLifetime {
 public:
  /// The count word holds the references in steps of `kStep`, above two state bits.
  static constexpr std::uint32_t kStep = 4;
  static constexpr std::uint32_t kStateBits = 3;
  static constexpr std::uint32_t kBeingDestroyed = 1;

  /// False when the object is being destroyed.
  bool AddRef() noexcept { return (count_word_.fetch_add(kStep) & kStateBits) == 0; }

  /// True when this was the last reference: no weak reference points at the object any more, and
  /// the caller destroys it.
  [[nodiscard]] bool Release() noexcept {
    // One step from the last reference to the mark, so that nobody can revive the object between.
    std::uint32_t word = count_word_.load(std::memory_order_relaxed);
    while (
        !count_word_.compare_exchange_weak(word, word == kStep ? kBeingDestroyed : word - kStep)) {
    }
    if (word != kStep) return false;
    ForgetWeakReferences();
    return true;
  }

  /// False, and nothing is linked, when the object is being destroyed.
  bool Attach(BaseFace::WeakReference* reference) noexcept;
  void Detach(BaseFace::WeakReference* reference) noexcept;

 private:
  BaseFace::WeakReference* LockWeakList() noexcept;
  void ForgetWeakReferences() noexcept;

  std::atomic<std::uint32_t> count_word_ = 0;
  std::atomic<BaseFace::WeakReference*> weak_list_ = nullptr;  // All bits set while it is held.
};
