#pragma once

#include "zv/runtime/face_ptr.h"

FacePtr<BaseFace> MakeObjectManagerFactory();
FacePtr<BaseFace> MakeCurrentThreadFactory();
FacePtr<BaseFace> MakeBlockerFactory();
FacePtr<BaseFace> MakeMutexFactory();
FacePtr<BaseFace> MakeEventSourceFactory();
FacePtr<BaseFace> MakeLanguageFactory();
FacePtr<BaseFace> MakePathFactory();
FacePtr<BaseFace> MakeMessageMonitorFactory();

/// The services that every process has, before any module starts.
inline constexpr FacePtr<BaseFace> (*kServiceFactories[])() = {
    MakeObjectManagerFactory, MakeCurrentThreadFactory,  MakeBlockerFactory,
    MakeMutexFactory,         MakeEventSourceFactory,    MakeLanguageFactory,
    MakePathFactory,          MakeMessageMonitorFactory,
};
