#pragma once

#include "zv/gui/geometry.h"
#include "zv/runtime/face_ptr.h"

namespace Gfx {

/// What a surface fills areas and text with. It never changes, and is for one thread at a time.
struct Brush : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Gfx::Brush";

  struct Creator;
};

struct Brush::Creator : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Gfx::Brush::Creator";
  static constexpr wchar_t kClassId[] = L"CID_Gfx::Brush_Creator";

  /// Throws "gdi+init %d" or "cr-br-sol(%d)" with GDI+'s status.
  virtual FacePtr<Brush> CreateSolid(const Color& color) = 0;
};

}  // namespace Gfx
