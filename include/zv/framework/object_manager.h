#pragma once

#include "zv/runtime/create_object.h"

namespace Object {

/// The classes of the modules that run in this process.
struct Manager : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Object::Manager";
  static constexpr wchar_t kClassId[] = L"CID_Object::Manager";

  /// Does what `Object::CreateObject` does.
  virtual FacePtr<BaseFace> Create(Clsid class_id, const wchar_t* interface_id) = 0;
  /// Whether some module offers the class name, or its head.
  virtual bool HasClass(Clsid class_id) = 0;
};

}  // namespace Object

inline FacePtr<Object::Manager> GetObjectManager() {
  return Object::CreateObject<Object::Manager>();
}
