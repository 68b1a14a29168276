#pragma once

#include <windows.h>
// GDI+ needs COM's declarations, and does not include them.
#include <objidl.h>
// After both.
#include <gdiplus.h>

#include "zv/gui/bitmap.h"
#include "zv/gui/brush.h"
#include "zv/gui/pen.h"
#include "zv/runtime/impl.h"

namespace Gfx {

inline constexpr char kTag[] = "gfx";

namespace Gp {

/// Keeps GDI+ running. A class holds it in a member that comes before its GDI+ objects, so that
/// they are made after the start-up and deleted before the shut-down.
class Initializer : public Faces<BaseFace> {
 public:
  /// The one that is alive, else a new one.
  static FacePtr<Initializer> Get();

  Initializer();
  ~Initializer();

 private:
  ULONG_PTR token_ = 0;
};

/// Whether GDI+ can count the bytes of so many pixels in 32-bit ARGB, of a row and of all rows, in
/// 32 bits. What overflows there it still makes, over a buffer too small for its pixels, so such a
/// size is refused before it reaches GDI+.
bool FitsInGdiPlus(const Size& size);

/// Throws `text_code`, formatted with the status, unless that is Ok.
void Check(Gdiplus::Status status, const char* text_code);

/// The `Implementation` behind `object`. Throws "Cast<%s>" when it is null or anything else.
template <class Implementation, Interface Face>
Implementation& CastToOwn(const FacePtr<Face>& object) {
  if (auto* const own = dynamic_cast<Implementation*>(object.get())) return *own;
  throw Error::WithInternalLayer("Cast<%s>", kTag, Face::kId);
}

// The GDI+ object inside one of ours, which owns it. These throw like `CastToOwn`.
const Gdiplus::Pen* GetNative(const FacePtr<Pen>& pen);
const Gdiplus::Brush* GetNative(const FacePtr<Brush>& brush);
Gdiplus::Bitmap* GetNative(const FacePtr<Bitmap>& bitmap);

}  // namespace Gp
}  // namespace Gfx
