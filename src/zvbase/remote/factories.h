#pragma once

#include "zv/runtime/face_ptr.h"

namespace Object::Remote {

FacePtr<BaseFace> MakeProxyStubFactory();
FacePtr<BaseFace> MakeClientFactory();
FacePtr<BaseFace> MakeServerFactory();

}  // namespace Object::Remote
