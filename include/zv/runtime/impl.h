#pragma once

// How a component is written:
//
//   class Counter : public Faces<Io::Sink> {
//    public:
//     void Write(const Binary& data) override { total_ += data.size(); }
//     ...
//   };
//   FacePtr<Io::Sink> sink = Make<Counter>();
//
// The `BaseFace` operations are added on top of the class, so its constructor and destructor must
// not take references to `this`. Hand `this` out after `Make` has returned.

#include <atomic>
#include <cstdint>
#include <cwchar>
#include <type_traits>
#include <utility>
#include <vector>

#include "zv/runtime/base_string.h"
#include "zv/runtime/face_ptr.h"
#include "zv/runtime/object_lifetime.h"

template <class T, class Locker>
class Impl;

/// Whether `id`, whose hash is `hash`, names the interface `Face` or one that it extends.
template <class Face>
bool ExtendsInterface(const wchar_t* id, std::uint32_t hash) noexcept {
  if constexpr (std::is_void_v<Face>) {
    return false;
  } else {
    static constinit std::atomic<std::uint32_t> cached_hash = 0;
    std::uint32_t own_hash = cached_hash.load(std::memory_order_relaxed);
    if (own_hash == 0) cached_hash = own_hash = GetSimpleStringHash(Face::kId);
    return (hash == own_hash && std::wcscmp(id, Face::kId) == 0) ||
           ExtendsInterface<typename Face::Base>(id, hash);
  }
}

/// Appends the id of `Face`, then those of its bases down to "IID_BaseFace".
template <class Face>
void AppendInterfaceIds(std::vector<BaseString>& ids) {
  if constexpr (!std::is_void_v<Face>) {
    ids.emplace_back(Face::kId);
    AppendInterfaceIds<typename Face::Base>(ids);
  }
}

/// The base of a class that implements these interfaces; the first is its primary face.
/// A class with no interface of its own derives from `Faces<BaseFace>`.
template <class First, class... Others>
class Faces : public First, public Others... {
 public:
  using Primary = First;
  /// What `Make` turns the class into. A class that counts in its own way names another.
  template <class T>
  using Completion = Impl<T, Module>;
  /// A class has no id, so it cannot be asked for by `Cast`. Use `dynamic_cast` to find it.
  static constexpr std::nullptr_t kId = nullptr;

  // Declared again so that each name means one function, however many faces there are.
  bool AddRef() noexcept override = 0;
  BaseFace* QueryInterface(const wchar_t* interface_id) override = 0;
  const void* GetIdentity() noexcept override = 0;
  void AttachWeakReference(BaseFace::WeakReference* reference) noexcept override = 0;
  LockRecord* Release() noexcept override = 0;
  LockRecord* DetachWeakReference(BaseFace::WeakReference* reference) noexcept override = 0;

  /// The ids that the class answers: each face's own, followed by those of its bases.
  static std::vector<BaseString> GetInterfaceIds() {
    std::vector<BaseString> ids;
    AppendInterfaceIds<First>(ids);
    (AppendInterfaceIds<Others>(ids), ...);
    return ids;
  }

 protected:
  Faces() = default;
  Faces(const Faces&) = delete;
  Faces& operator=(const Faces&) = delete;
  ~Faces() = default;

  /// The first face that answers `id`, without a reference; the primary face for a null id.
  BaseFace* FindInterface(const wchar_t* id) noexcept {
    if (!id) return static_cast<First*>(this);
    const std::uint32_t hash = GetSimpleStringHash(id);
    BaseFace* face = FaceIfAnswering<First>(id, hash);
    ((face = face ? face : FaceIfAnswering<Others>(id, hash)), ...);
    return face;
  }

 private:
  template <class Face>
  BaseFace* FaceIfAnswering(const wchar_t* id, std::uint32_t hash) noexcept {
    return ExtendsInterface<Face>(id, hash) ? static_cast<Face*>(this) : nullptr;
  }
};

/// Adds to `T` its counts, and the operations that never destroy it.
template <class T>
class ImplBase : public T {
 public:
  template <class... Args>
  explicit ImplBase(Args&&... args) : T(std::forward<Args>(args)...) {}

  bool AddRef() noexcept override { return lifetime_.AddRef(); }
  BaseFace* QueryInterface(const wchar_t* interface_id) override {
    BaseFace* const face = this->FindInterface(interface_id);
    return face && AddRef() ? face : nullptr;
  }
  const void* GetIdentity() noexcept override { return ToBaseFace<T>(this); }
  void AttachWeakReference(BaseFace::WeakReference* reference) noexcept override {
    lifetime_.Attach(reference);
  }

 protected:
  ~ImplBase() = default;

  ObjectLifetime lifetime_;
};

/// Puts `Final`, the most derived class, on the heap, where it holds one count of the lock record
/// that `Locker::GetLockRecord` names.
template <class T, class Final, class Locker>
class ImplHeap : public ImplBase<T> {
 public:
  using ImplBase<T>::ImplBase;

  template <class... Args>
  static FacePtr<T> New(Args&&... args) {
    FacePtr<T> object(new Final(std::forward<Args>(args)...));
    Module::Lock(Locker::GetLockRecord());
    return object;
  }

  LockRecord* Release() noexcept override { return DropCount(); }
  LockRecord* DetachWeakReference(BaseFace::WeakReference* reference) noexcept override {
    if (!reference) return DropCount();
    this->lifetime_.Detach(reference);
    return nullptr;
  }

 protected:
  ~ImplHeap() = default;

  LockRecord* DropCount() noexcept {
    if (!this->lifetime_.Release()) return nullptr;
    delete static_cast<Final*>(this);
    return &Locker::GetLockRecord();
  }
};

/// The usual completion of a component class.
template <class T, class Locker>
class Impl final : public ImplHeap<T, Impl<T, Locker>, Locker> {
 public:
  using ImplHeap<T, Impl, Locker>::ImplHeap;
};

/// A new `T`, with its first reference.
template <class T, class... Args>
FacePtr<T> Make(Args&&... args) {
  return T::template Completion<T>::New(std::forward<Args>(args)...);
}
