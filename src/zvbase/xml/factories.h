/*
 * Two functions that return their objects as `BaseFace`, without concrete types.
 */
#pragma once

#include "zv/runtime/face_ptr.h"

namespace Xml {

FacePtr<BaseFace> MakeReaderWriterFactory();
FacePtr<BaseFace> MakeDocumentFactory();

}  // namespace Xml
