#pragma once

#include <atomic>
#include <cstdint>

#include "zv/runtime/infra.h"
#include "zv/runtime/module.h"

template <class T>
class FacePtr;

/// The root of every interface.
///
/// An interface derives from exactly one other, names it `Base`, and has its id in `kId`. It has
/// no virtual destructor and no overloaded virtuals, so its slots are the ones it declares.
/// Hold objects in `FacePtr` and `WeakPtr` instead of calling these six operations.
struct BaseFace {
  using Base = void;
  static constexpr wchar_t kId[] = L"IID_BaseFace";

  class WeakReference;

  /// Takes a reference. False when the object is already being destroyed.
  virtual bool AddRef() noexcept = 0;
  /// The face with that interface id and a new reference, or null. A null id asks for the primary
  /// face. Throws only on a proxy, whose peer may have to be asked.
  virtual BaseFace* QueryInterface(const wchar_t* interface_id) = 0;
  /// A value that is equal for all faces of one object. Only for comparing.
  virtual const void* GetIdentity() noexcept = 0;
  /// Links `reference` into the object's weak list.
  virtual void AttachWeakReference(WeakReference* reference) noexcept = 0;
  /// Drops a reference. When that destroyed the object, returns the lock record of which the
  /// caller must give back one count: the object's module may be unloaded only after this returns.
  [[nodiscard]] virtual LockRecord* Release() noexcept = 0;
  /// Unlinks `reference`. Null instead gives back a pin: one step of the count word that infzv2
  /// took directly, to keep the object while it called it. Returns what `Release` returns.
  [[nodiscard]] virtual LockRecord* DetachWeakReference(WeakReference* reference) noexcept = 0;

 protected:
  ~BaseFace() = default;
};

/// Points at an object without keeping it alive. `WeakPtr` is its typed form.
///
/// Any number of threads may lock one reference while its target dies; attaching, assigning and
/// destroying it need the owner's lock. Letting go of a live target can turn out to be what
/// destroys it, so treat that like releasing a reference and keep it outside locks.
class BaseFace::WeakReference {
 public:
  constexpr WeakReference() noexcept = default;
  WeakReference(const WeakReference& other);
  WeakReference& operator=(const WeakReference& other);
  ~WeakReference() { DetachObject(); }

  /// Points at `object`, to which the caller holds a reference, after detaching from the old
  /// target. Null is for a dying target only: it is forgotten without being called back.
  ZV_INFRA void AttachObject(BaseFace* object) noexcept;
  ZV_INFRA void DetachObject() noexcept;
  /// The face that was attached, with a new reference; null once the object is being destroyed
  /// or, being a proxy, refuses. With `detach_if_dead` such an object is then let go of.
  ZV_INFRA FacePtr<BaseFace> LockObject(bool detach_if_dead);
  /// Whether there is no target or it is being destroyed. Calls nothing on the target.
  ZV_INFRA bool IsExpired() const noexcept;

 private:
  friend class ObjectLifetime;

  std::atomic<std::uint32_t>* count_word_ = nullptr;  // Written by the target.
  BaseFace* face_ = nullptr;                          // Written by infzv2.
  WeakReference* next_ = nullptr;                     // Written by the target.
};

/// A hash that is equal for equal texts.
ZV_INFRA std::uint32_t GetSimpleStringHash(const wchar_t* text) noexcept;
