/*
 * Declares the functions that make the factories for streams and files, each returned as a
 * BaseFace.
 */
#pragma once

#include "zv/runtime/face_ptr.h"

namespace Io {

FacePtr<BaseFace> MakeBz2Factory();
FacePtr<BaseFace> MakeZipFactory();
FacePtr<BaseFace> MakeStandardIoFactory();
FacePtr<BaseFace> MakeMemoryFactory();
FacePtr<BaseFace> MakeBufferFactory();
FacePtr<BaseFace> MakeFileOnSourceFactory();

}  // namespace Io
