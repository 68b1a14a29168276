#pragma once

#include <winerror.h>

#include "zv/runtime/face_ptr.h"

/// Refuses a null argument with `ERROR_INVALID_PARAMETER`, rather than crash when it is first used.
template <class T>
const FacePtr<T>& NotNull(const FacePtr<T>& argument) {
  if (!argument) throw Error::FromSystemError(ERROR_INVALID_PARAMETER);
  return argument;
}
