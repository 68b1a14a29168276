#pragma once

#include "zv/runtime/face_ptr.h"

namespace Gfx {

FacePtr<BaseFace> MakeSurfaceFactory();
FacePtr<BaseFace> MakePenFactory();
FacePtr<BaseFace> MakeBrushFactory();
FacePtr<BaseFace> MakeBitmapFactory();

}  // namespace Gfx

namespace Gui {

FacePtr<BaseFace> MakeShowHelpFactory();
FacePtr<BaseFace> MakeCommonDialogsFactory();
FacePtr<BaseFace> MakeClientInfoFactory();

}  // namespace Gui
