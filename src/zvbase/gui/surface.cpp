#include "zv/gui/surface.h"

#include <algorithm>
#include <limits>
#include <optional>
#include <utility>

#include "factories.h"
#include "gdi_plus.h"
#include "zv/runtime/factory.h"
#include "zvbase/runtime/windows_version.h"

// After <windows.h>, which needs it and does not include it.

#undef DrawText

namespace Gfx {
namespace {

/// Truncates, and holds what absurd sizes lead to within the range of a coordinate.
std::int32_t ToCoordinate(double value) {
  using Limits = std::numeric_limits<std::int32_t>;
  return static_cast<std::int32_t>(std::clamp<double>(value, Limits::min(), Limits::max()));
}

/// Where `inner` begins in the middle of `outer`. An odd pixel goes behind it.
std::int32_t Center(std::int32_t start, std::int64_t outer, std::int64_t inner) {
  return ToCoordinate(static_cast<double>(start + ((outer - inner) >> 1)));
}

/// The largest rectangle of the shape of `source` in the middle of `area`.
Rect FitInto(const Rect& area, const Size& source) {
  if (source == area.size()) return area;
  if (source.width == 0 || source.height == 0) {
    throw Error::WithInternalLayer("s-rsar-inv-sz", kTag);
  }
  const double aspect = static_cast<double>(source.width) / source.height;
  Rect fitted = area;
  if (aspect > static_cast<double>(area.width) / area.height) {
    fitted.height = ToCoordinate(area.width / aspect + 0.5);
    fitted.y = Center(area.y, area.height, fitted.height);
  } else {
    fitted.width = ToCoordinate(area.height * aspect + 0.5);
    fitted.x = Center(area.x, area.width, fitted.width);
  }
  return fitted;
}

/// Reads the two bits of `format` of which `center` is the lower one.
Gdiplus::StringAlignment GetAlignment(std::uint32_t format, std::uint32_t center) {
  return static_cast<Gdiplus::StringAlignment>(format / center % 4);
}

/// The font that a text format word asks for.
class TextFont {
 public:
  explicit TextFont(std::uint32_t format) {
    if ((format & TextFormat::kSizeMask) == 0) return;
    const bool has_new_font = WindowsVersion::Get() >= kWindows2000;
    if (Create(has_new_font ? L"MS Shell Dlg 2" : L"MS Shell Dlg", format)) return;

    // Not `FontFamily::GenericSansSerif`: that keeps its family beyond a shut-down of GDI+.
    Gdiplus::GpFontFamily* family = nullptr;
    wchar_t name[LF_FACESIZE] = {};
    if (Gdiplus::DllExports::GdipGetGenericFontFamilySansSerif(&family) == Gdiplus::Ok &&
        Gdiplus::DllExports::GdipGetFamilyName(family, name, LANG_NEUTRAL) == Gdiplus::Ok) {
      Create(name, format);
    }
  }

  /// Null when GDI+ has no such font.
  const Gdiplus::Font* get() const { return font_ ? &*font_ : nullptr; }

 private:
  bool Create(const wchar_t* family, std::uint32_t format) {
    const float points = static_cast<float>(format & TextFormat::kSizeMask) * 8 / 100;
    const int style = (format & TextFormat::kBold ? Gdiplus::FontStyleBold : 0) |
                      (format & TextFormat::kItalic ? Gdiplus::FontStyleItalic : 0) |
                      (format & TextFormat::kUnderline ? Gdiplus::FontStyleUnderline : 0);
    if (!font_.emplace(family, points, style, Gdiplus::UnitPoint).IsAvailable()) font_.reset();
    return font_.has_value();
  }

  std::optional<Gdiplus::Font> font_;
};

class SurfaceImpl : public Faces<Surface> {
 public:
  explicit SurfaceImpl(FacePtr<Bitmap> bitmap)
      : bitmap_(std::move(bitmap)), graphics_(Gp::GetNative(bitmap_)) {
    Gp::Check(graphics_.GetLastStatus(), "cr-gr-bmp(%d)");
  }

  void DrawLine(const FacePtr<Pen>& pen, const Point& from, const Point& to) override {
    graphics_.DrawLine(Gp::GetNative(pen), from.x, from.y, to.x, to.y);
  }

  void DrawImage(const Rect& destination, const Rect& source, const FacePtr<Bitmap>& bitmap,
                 bool keep_aspect) override {
    const Rect target = keep_aspect ? FitInto(destination, source.size()) : destination;
    graphics_.DrawImage(Gp::GetNative(bitmap),
                        Gdiplus::Rect(target.x, target.y, target.width, target.height), source.x,
                        source.y, source.width, source.height, Gdiplus::UnitPixel);
  }

  void DrawText(const Rect& layout, const std::uint32_t& format, const FacePtr<Brush>& brush,
                const BaseString& text) override {
    Gdiplus::StringFormat string_format(
        format & TextFormat::kWrap ? 0 : Gdiplus::StringFormatFlagsNoWrap,
        static_cast<LANGID>(Module::GetLanguageId()));
    string_format.SetAlignment(GetAlignment(format, TextFormat::kCenter));
    string_format.SetLineAlignment(GetAlignment(format, TextFormat::kMiddle));
    if (format & TextFormat::kEllipsis) {
      string_format.SetTrimming(Gdiplus::StringTrimmingEllipsisCharacter);
    }
    const TextFont font(format);
    graphics_.SetTextRenderingHint(Gdiplus::TextRenderingHintAntiAliasGridFit);
    graphics_.SetCompositingMode(Gdiplus::CompositingModeSourceOver);
    // GDI+ refuses a null font, and so draws nothing.
    graphics_.DrawString(text.c_str(), -1, font.get(),
                         Gdiplus::RectF(layout.x, layout.y, layout.width, layout.height),
                         &string_format, Gp::GetNative(brush));
  }

  void FillRect(const FacePtr<Brush>& brush, const Rect& rect) override {
    graphics_.FillRectangle(Gp::GetNative(brush), rect.x, rect.y, rect.width, rect.height);
  }

  void Flush() override { graphics_.Flush(Gdiplus::FlushIntentionSync); }

  void SetInterpolationMode(InterpolationMode mode) override {
    static constexpr Gdiplus::InterpolationMode kNativeModes[] = {
        Gdiplus::InterpolationModeDefault, Gdiplus::InterpolationModeNearestNeighbor,
        Gdiplus::InterpolationModeLowQuality, Gdiplus::InterpolationModeHighQualityBicubic};
    const auto index = static_cast<std::uint32_t>(mode);
    if (index >= std::size(kNativeModes)) {
      throw Error::WithInternalLayer("s-inv-im-md(%d)", kTag, mode);
    }
    Gp::Check(graphics_.SetInterpolationMode(kNativeModes[index]), "gp-sim(%d)");
    interpolation_mode_ = mode;
  }

  InterpolationMode GetInterpolationMode() override {
    // GDI+ is asked all the same, so that a context that it no longer serves still fails.
    graphics_.GetLastStatus();  // Forgets the failures of earlier drawing.
    graphics_.GetInterpolationMode();
    if (graphics_.GetLastStatus() != Gdiplus::Ok) {
      throw Error::WithInternalLayer("g-inv-im-md(%d)", kTag, Gdiplus::InterpolationModeInvalid);
    }
    return interpolation_mode_;
  }

 private:
  const FacePtr<Bitmap> bitmap_;  // Also keeps GDI+ running.
  Gdiplus::Graphics graphics_;
  // Not GDI+'s, which stores the default and the low quality as bilinear and so reports neither.
  InterpolationMode interpolation_mode_ = InterpolationMode::kDefault;
};

class SurfaceFactory : public Object::TableFactory<Surface::Creator> {
 public:
  SurfaceFactory() { OfferSelf<Creator>(); }

  FacePtr<Surface> Create(const FacePtr<Bitmap>& bitmap) override {
    return Make<SurfaceImpl>(bitmap);
  }
};

}  // namespace

FacePtr<BaseFace> MakeSurfaceFactory() { return Object::MakeFactory<SurfaceFactory>(); }

}  // namespace Gfx
