#pragma once

#include "zv/gui/geometry.h"
#include "zv/runtime/face_ptr.h"

namespace Gfx {

/// What a surface draws lines with. It never changes, and is for one thread at a time.
struct Pen : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Gfx::Pen";

  struct Creator;
};

struct Pen::Creator : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Gfx::Pen::Creator";
  static constexpr wchar_t kClassId[] = L"CID_Gfx::Pen_Creator";

  /// `width` is in pixels. Throws "gdi+init %d" or "cr-pn-sol(%d)" with GDI+'s status.
  virtual FacePtr<Pen> CreateSolid(const Color& color, float width) = 0;
};

}  // namespace Gfx
