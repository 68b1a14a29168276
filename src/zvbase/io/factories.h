#pragma once

#include "zv/runtime/face_ptr.h"

namespace Io {

FacePtr<BaseFace> MakeMemoryFactory();

}  // namespace Io
