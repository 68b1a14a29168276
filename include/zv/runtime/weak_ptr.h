#pragma once

#include <atomic>
#include <mutex>

#include "zv/runtime/critical_section.h"
#include "zv/runtime/impl.h"

/// Finds a `T` again while somebody holds it. The rules of `BaseFace::WeakReference` apply.
template <class T>
class WeakPtr {
 public:
  constexpr WeakPtr() noexcept = default;
  explicit WeakPtr(const FacePtr<T>& object) noexcept { *this = object; }

  WeakPtr& operator=(const FacePtr<T>& object) noexcept {
    if (object) {
      reference_.AttachObject(ToBaseFace(object.get()));
    } else {
      reference_.DetachObject();
    }
    return *this;
  }

  /// The object, or null when it is gone. With `detach_if_dead` that answer is final.
  FacePtr<T> Lock(bool detach_if_dead = false) const {
    return FromBaseFace<T>(reference_.LockObject(detach_if_dead));
  }
  bool IsExpired() const noexcept { return reference_.IsExpired(); }
  /// The record by which the target knows this pointer.
  const BaseFace::WeakReference* record() const noexcept { return &reference_; }

 private:
  mutable BaseFace::WeakReference reference_;
};

/// Shares one `T` while anybody holds it, and makes a new one afterwards. Meant to be a static.
template <class T>
class WeakSingleton {
 public:
  WeakSingleton() noexcept { has_lock_ = true; }
  ~WeakSingleton() { has_lock_ = false; }

  FacePtr<T> Get() {
    return Get([] { return Make<T>(); });
  }

  /// `make` runs under the holder's lock.
  template <class Maker>
  FacePtr<T> Get(Maker make) {
    // Another static's destructor may still ask, on the one thread that unloads the module.
    std::unique_lock lock(mutex_, std::defer_lock);
    if (has_lock_) lock.lock();

    FacePtr<T> object = instance_.Lock(true);
    if (!object) {
      object = make();
      instance_ = object;
    }
    return object;
  }

 private:
  WeakPtr<T> instance_;
  CriticalSection mutex_;  // Guards instance_.
  std::atomic<bool> has_lock_;
};
