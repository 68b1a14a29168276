#pragma once

#include <windows.h>

#include "zv/runtime/face_ptr.h"

namespace Io {

/// Refuses a missing stream or file at once, rather than crash when it is first used.
template <class T>
const FacePtr<T>& NotNull(const FacePtr<T>& argument) {
  if (!argument) throw Error::FromSystemError(ERROR_INVALID_PARAMETER);
  return argument;
}

}  // namespace Io
