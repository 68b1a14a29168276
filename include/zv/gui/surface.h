#pragma once

#include <cstdint>

#include "zv/gui/bitmap.h"
#include "zv/gui/brush.h"
#include "zv/gui/pen.h"
#include "zv/runtime/base_string.h"

#pragma push_macro("DrawText")
#undef DrawText

namespace Gfx {

/// The parts of a text format word. Without them a text is at the top left, and does not wrap.
namespace TextFormat {
/// The font's size as a percentage of 8 points. Size 0 draws nothing.
inline constexpr std::uint32_t kSizeMask = 0xFFFF;
inline constexpr std::uint32_t kBold = 1 << 16;
inline constexpr std::uint32_t kItalic = 1 << 17;
inline constexpr std::uint32_t kUnderline = 1 << 18;
inline constexpr std::uint32_t kCenter = 1 << 19;
inline constexpr std::uint32_t kRight = 2 << 19;
inline constexpr std::uint32_t kMiddle = 1 << 21;
inline constexpr std::uint32_t kBottom = 2 << 21;
/// Breaks lines between words.
inline constexpr std::uint32_t kWrap = 1 << 23;
/// A text that is cut ends with an ellipsis.
inline constexpr std::uint32_t kEllipsis = 1 << 24;
}  // namespace TextFormat

/// How images are scaled.
enum class InterpolationMode : std::uint32_t {
  kDefault,
  kNearestNeighbor,
  kLowQuality,
  kHighQuality,
};

/// Draws into a bitmap, which it holds. For one thread at a time.
///
/// A pen, brush or bitmap that is null or not from this library's creators throws "Cast<%s>".
/// What GDI+ fails to draw is not reported. Coordinates may be any. Of a line, an image or a
/// rectangle, what lies more than 65,536 pixels off the surface is cut away before GDI+ sees it,
/// which changes nothing that is seen; a text far off is drawn as `DrawText` says.
struct Surface : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Gfx::Surface";

  struct Creator;

  virtual void DrawLine(const FacePtr<Pen>& pen, const Point& from, const Point& to) = 0;
  /// Scales the `source` part of `bitmap` to `destination` or, with `keep_aspect`, to the largest
  /// rectangle of its own shape in the middle of it. An empty `source` has no shape, and then
  /// throws "s-rsar-inv-sz" unless both have the same size. GDI+ converts the part of `bitmap`
  /// that lies in `source`, with the 2 pixels around it that its filters read, into 32-bit pixels;
  /// where those would be more than 2 GB, which GDI+ cannot count, nothing is drawn. As with other
  /// drawing that fails, nothing is thrown for it.
  virtual void DrawImage(const Rect& destination, const Rect& source, const FacePtr<Bitmap>& bitmap,
                         bool keep_aspect) = 0;
  /// In the font of dialogs. `format` is a size combined with `TextFormat` bits.
  ///
  /// A layout that reaches more than 65,536 pixels off the surface is cut there, and the text is
  /// laid out in what is left, as in a layout of its own. A text that does not reach the cut lands
  /// where it would; a longer one shows other characters than it would: laid out left-aligned from
  /// x = -120,000, it shows those that lie 65,536 pixels into it. A centred layout is cut by as
  /// much at its other end, so that it keeps its middle. Nothing is drawn of a centred layout whose
  /// middle lies farther off, nor of a layout without width, or without height, that begins farther
  /// off, though its text might reach the surface.
  virtual void DrawText(const Rect& layout, const std::uint32_t& format,
                        const FacePtr<Brush>& brush, const BaseString& text) = 0;
  virtual void FillRect(const FacePtr<Brush>& brush, const Rect& rect) = 0;
  /// Returns when everything drawn so far is in the bitmap.
  virtual void Flush() = 0;
  /// Throws "s-inv-im-md(%d)" for an unknown mode, and "gp-sim(%d)" when GDI+ refuses.
  virtual void SetInterpolationMode(InterpolationMode mode) = 0;
  /// The mode last set, `kDefault` on a new surface. Throws "g-inv-im-md(%d)" when GDI+ fails.
  virtual InterpolationMode GetInterpolationMode() = 0;

  // What the macro of <windows.h> turns a call of `DrawText` into.
  void DrawTextA(const Rect& layout, std::uint32_t format, const FacePtr<Brush>& brush,
                 const BaseString& text) {
    DrawText(layout, format, brush, text);
  }
  void DrawTextW(const Rect& layout, std::uint32_t format, const FacePtr<Brush>& brush,
                 const BaseString& text) {
    DrawText(layout, format, brush, text);
  }
};

struct Surface::Creator : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Gfx::Surface::Creator";
  static constexpr wchar_t kClassId[] = L"CID_Gfx::Surface_Creator";

  /// Throws "cr-gr-bmp(%d)" when GDI+ cannot draw into the bitmap, as into one with a palette, and
  /// "cr-gr-bmp(2)" for a decoded image of more than 2 GB in 32-bit pixels.
  virtual FacePtr<Surface> Create(const FacePtr<Bitmap>& bitmap) = 0;
};

}  // namespace Gfx

#pragma pop_macro("DrawText")
