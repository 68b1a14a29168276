#pragma once

#include "zv/runtime/base_string.h"
#include "zv/runtime/face_ptr.h"

/// A class id or composite class name. It borrows its text, so it is for parameters only.
class Clsid {
 public:
  Clsid(const wchar_t* text) noexcept : text_(text ? text : L"") {}
  Clsid(const BaseString& text) noexcept : text_(text.c_str()) {}

  const wchar_t* c_str() const noexcept { return text_; }

 private:
  const wchar_t* text_;
};

namespace Object {

/// Creates an object of the class and returns its face for `interface_id`, never null.
///
/// The class is looked up among the running modules by its whole name, then by the text before
/// its first "|"; the module that started last wins. Throws "class-not-found(%s)" with
/// `ErrorCode::kNotFound`, "class-lacks-iface(%s,%s)", or what the class's factory throws.
///
/// A program's own classes, proxies and stubs are among them only once it has called
/// `Module::Start`. Before that, a remote object of its own interface fails with
/// "class-not-found(Object::Remote::PROXY|IID_...)" where it arrives, and "stub-no-iface(IID_...)"
/// where it is sent from.
ZV_INFRA FacePtr<BaseFace> CreateObject(Clsid class_id, const wchar_t* interface_id);

/// The class defaults to `T::kClassId`, for the interfaces that have one class of their own.
template <Interface T>
FacePtr<T> CreateObject(Clsid class_id = T::kClassId) {
  return FromBaseFace<T>(CreateObject(class_id, T::kId));
}

}  // namespace Object
