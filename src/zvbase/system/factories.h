#pragma once

#include "zv/runtime/face_ptr.h"

namespace System {

FacePtr<BaseFace> MakeEventLogFactory();
FacePtr<BaseFace> MakeStandardOutputLogFactory();
FacePtr<BaseFace> MakeFileLogFactory();
FacePtr<BaseFace> MakeLogDefaultFactory();
FacePtr<BaseFace> MakeActivityMonitorFactory();
FacePtr<BaseFace> MakeSessionFactory();

}  // namespace System

namespace Win32 {

FacePtr<BaseFace> MakeSystemNotificationSourceFactory();

}  // namespace Win32
