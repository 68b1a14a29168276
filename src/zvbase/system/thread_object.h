#pragma once

#include "zv/framework/thread.h"

/// The face `T` of the calling thread's value `name`; null when that holds no such object.
template <Interface T>
FacePtr<T> QueryThreadObject(const BaseString& name) {
  return Query<T>(GetCurrentThreadValue(name).ConvertTo(Value::Type::kObject, true).GetFace());
}
