#pragma once

#include <concepts>
#include <cstddef>
#include <type_traits>
#include <utility>

#include "zv/runtime/base_face.h"
#include "zv/runtime/error.h"

/// An interface, as opposed to a class that implements some.
template <class T>
concept Interface = std::is_array_v<decltype(T::kId)>;

/// The `BaseFace` of an interface, or of a class's primary face.
template <class T>
BaseFace* ToBaseFace(T* object) noexcept {
  if constexpr (std::is_convertible_v<T*, BaseFace*>) {
    return object;
  } else {
    return static_cast<typename T::Primary*>(object);
  }
}

/// Undoes `ToBaseFace`. The caller knows that `face` belongs to a `T`.
template <class T>
T* FromBaseFace(BaseFace* face) noexcept {
  if constexpr (std::is_convertible_v<T*, BaseFace*>) {
    return static_cast<T*>(face);
  } else {
    return static_cast<T*>(static_cast<typename T::Primary*>(face));
  }
}

/// Owns one reference to an object, or is null.
template <class T>
class FacePtr {
 public:
  constexpr FacePtr() noexcept = default;
  constexpr FacePtr(std::nullptr_t) noexcept {}
  /// Takes a reference of its own.
  explicit FacePtr(T* object) noexcept : object_(object) {
    if (object_) object_->AddRef();
  }
  FacePtr(const FacePtr& other) noexcept : FacePtr(other.object_) {}
  FacePtr(FacePtr&& other) noexcept : object_(other.Detach()) {}

  template <class U>
  requires std::convertible_to<U*, T*> || std::same_as<T, BaseFace> FacePtr(FacePtr<U> other)
  noexcept {
    if constexpr (std::same_as<T, BaseFace>) {
      object_ = ToBaseFace(other.Detach());
    } else {
      object_ = other.Detach();
    }
  }

  /// The old object is released last, when this pointer already holds the new one.
  FacePtr& operator=(FacePtr other) noexcept {
    std::swap(object_, other.object_);
    return *this;
  }

  ~FacePtr() {
    if (!object_) return;
    if (LockRecord* const record = object_->Release()) Module::Unlock(*record);
  }

  /// Takes over a reference that the caller owns.
  static FacePtr Adopt(T* object) noexcept {
    FacePtr result;
    result.object_ = object;
    return result;
  }
  /// Hands the reference to the caller, and becomes null.
  [[nodiscard]] T* Detach() noexcept { return std::exchange(object_, nullptr); }

  T* get() const noexcept { return object_; }
  T* operator->() const noexcept { return object_; }
  T& operator*() const noexcept { return *object_; }
  explicit operator bool() const noexcept { return object_ != nullptr; }

  /// Compares faces. `IsSameObject` compares objects.
  bool operator==(const FacePtr&) const noexcept = default;

 private:
  T* object_ = nullptr;
};

/// The same reference as a `T`. The caller knows that `face` belongs to a `T`.
template <class T>
FacePtr<T> FromBaseFace(FacePtr<BaseFace> face) noexcept {
  return FacePtr<T>::Adopt(FromBaseFace<T>(face.Detach()));
}

/// The object's face `U`; null when the object is null or has no such face.
template <Interface U, class T>
FacePtr<U> Query(const FacePtr<T>& object) {
  if (!object) return nullptr;
  return FacePtr<U>::Adopt(static_cast<U*>(object->QueryInterface(U::kId)));
}

/// The object's face `U`; null when the object is null. Throws "Cast<%s>" under the asking
/// component's `tag` when the object has no such face.
template <Interface U, class T>
FacePtr<U> Cast(const FacePtr<T>& object, const char* tag) {
  FacePtr<U> face = Query<U>(object);
  if (object && !face) throw Error::WithInternalLayer("Cast<%s>", tag, U::kId);
  return face;
}

/// The object's identity; null for a null pointer.
template <class T>
const void* IdentityOf(const FacePtr<T>& object) noexcept {
  return object ? object->GetIdentity() : nullptr;
}

/// Whether both are faces of one object, or both are null.
template <class T, class U>
bool IsSameObject(const FacePtr<T>& a, const FacePtr<U>& b) noexcept {
  return IdentityOf(a) == IdentityOf(b);
}
