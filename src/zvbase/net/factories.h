#pragma once

#include "zv/runtime/face_ptr.h"

namespace Io::Net {

FacePtr<BaseFace> MakeTcpServerFactory();
FacePtr<BaseFace> MakeTcpClientFactory();
FacePtr<BaseFace> MakeTcpResolverFactory();
FacePtr<BaseFace> MakeSslFactory();
FacePtr<BaseFace> MakeTcpTransportFactory();
FacePtr<BaseFace> MakePipeTransportFactory();

}  // namespace Io::Net
