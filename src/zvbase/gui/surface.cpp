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

/// GDI+ takes coordinates as floats, and fails on some that lie far off the surface. What is drawn
/// farther off than this is cut away there: too far out for the cut to be seen, and near enough
/// for GDI+ to place the rest to a small fraction of a pixel. A text is laid out from the cut
/// instead, which is seen only when the text is long enough to cross it: placing it truly would
/// take measuring it first.
constexpr std::int64_t kReach = 1 << 16;

/// Where something begins and ends along one axis, without overflow. It ends before it begins
/// when its length is negative.
struct Span {
  /// The rectangle's span across, or down.
  static Span Across(const Rect& rect) { return {rect.x, std::int64_t{rect.x} + rect.width}; }
  static Span Down(const Rect& rect) { return {rect.y, std::int64_t{rect.y} + rect.height}; }
  /// From 0 to `extent`, grown by `margin` at both ends.
  static Span Of(std::int32_t extent, std::int64_t margin = 0) {
    return {-margin, extent + margin};
  }

  std::int64_t length() const { return end - start; }
  bool Holds(std::int64_t at) const { return start <= at && at <= end; }
  bool Holds(const Span& other) const { return Holds(other.start) && Holds(other.end); }
  /// Whether the two have a part in common. Both must run forward.
  bool Meets(const Span& other) const { return start < other.end && other.start < end; }
  /// Clamped into `box`, keeping its direction.
  Span Within(const Span& box) const {
    return {std::clamp(start, box.start, box.end), std::clamp(end, box.start, box.end)};
  }

  std::int64_t start = 0;
  std::int64_t end = 0;
};

/// Reads the two bits of `format` of which `center` is the lower one.
Gdiplus::StringAlignment GetAlignment(std::uint32_t format, std::uint32_t center) {
  return static_cast<Gdiplus::StringAlignment>(format / center % 4);
}

/// Where a text laid out along `span` with `alignment` may be laid out within `reach` instead, and
/// still land where it did on `surface`. Empty when it cannot land there.
std::optional<Span> LayoutWithin(const Span& span, const Span& surface, const Span& reach,
                                 Gdiplus::StringAlignment alignment) {
  // Without a length a text is not bounded there, and lies around where the span starts.
  if (span.length() <= 0) return reach.Holds(span.start) ? std::optional(span) : std::nullopt;
  // GDI+ keeps a text within its layout.
  if (!span.Meets(surface)) return std::nullopt;
  if (reach.Holds(span)) return span;
  if (alignment != Gdiplus::StringAlignmentCenter) return span.Within(reach);
  const std::int64_t middle = span.start + span.length() / 2;
  if (!reach.Holds(middle)) return std::nullopt;
  const std::int64_t half = std::min(middle - reach.start, reach.end - middle);
  return Span{middle - half, middle + half};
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

/// Whether GDI+ can count the 32-bit pixels into which it converts the `source` part of a bitmap
/// to draw it, with the pixels that its filters sample around the part.
bool CanDrawFrom(const Rect& source, const Size& bitmap) {
  constexpr std::int64_t kSampledAround = 2;
  const auto sampled = [](Span part, std::int32_t extent) {
    if (part.end < part.start) std::swap(part.start, part.end);
    part = Span{part.start - kSampledAround, part.end + kSampledAround}.Within(Span::Of(extent));
    return static_cast<std::int32_t>(part.length());
  };
  return Gp::FitsInGdiPlus(
      {sampled(Span::Across(source), bitmap.width), sampled(Span::Down(source), bitmap.height)});
}

/// The GDI+ bitmap of `bitmap`, unless GDI+ could not count the pixels that it would draw on.
Gdiplus::Bitmap* DrawableImage(const FacePtr<Bitmap>& bitmap) {
  Gdiplus::Bitmap* const image = Gp::GetNative(bitmap);
  if (!Gp::FitsInGdiPlus(bitmap->GetSize())) {
    Gp::Check(Gdiplus::InvalidParameter, "cr-gr-bmp(%d)");
  }
  return image;
}

class SurfaceImpl : public Faces<Surface> {
 public:
  explicit SurfaceImpl(FacePtr<Bitmap> bitmap)
      : bitmap_(std::move(bitmap)),
        graphics_(DrawableImage(bitmap_)),
        size_(bitmap_->GetSize()),
        reach_across_(Span::Of(size_.width, kReach)),
        reach_down_(Span::Of(size_.height, kReach)) {
    Gp::Check(graphics_.GetLastStatus(), "cr-gr-bmp(%d)");
  }

  void DrawLine(const FacePtr<Pen>& pen, const Point& from, const Point& to) override {
    const Gdiplus::Pen* const native = Gp::GetNative(pen);
    if (reach_across_.Holds(from.x) && reach_across_.Holds(to.x) && reach_down_.Holds(from.y) &&
        reach_down_.Holds(to.y)) {
      graphics_.DrawLine(native, from.x, from.y, to.x, to.y);
      return;
    }
    // The part of the line within reach, as fractions of its way.
    double enter = 0;
    double leave = 1;
    const auto keep_within = [&](double start, double way, const Span& reach) {
      if (way == 0) return reach.Holds(static_cast<std::int64_t>(start));
      const double to_start = (static_cast<double>(reach.start) - start) / way;
      const double to_end = (static_cast<double>(reach.end) - start) / way;
      enter = std::max(enter, std::min(to_start, to_end));
      leave = std::min(leave, std::max(to_start, to_end));
      return enter < leave;
    };
    const double across = static_cast<double>(to.x) - from.x;
    const double down = static_cast<double>(to.y) - from.y;
    if (keep_within(from.x, across, reach_across_) && keep_within(from.y, down, reach_down_)) {
      const auto at = [&](double part) {
        return Gdiplus::PointF(static_cast<float>(from.x + part * across),
                               static_cast<float>(from.y + part * down));
      };
      graphics_.DrawLine(native, at(enter), at(leave));
    }
  }

  void DrawImage(const Rect& destination, const Rect& source, const FacePtr<Bitmap>& bitmap,
                 bool keep_aspect) override {
    const Rect target = keep_aspect ? FitInto(destination, source.size()) : destination;
    Gdiplus::Bitmap* const image = Gp::GetNative(bitmap);
    // GDI+ would write past what it allocated. It goes unreported, as what GDI+ fails to draw does.
    if (!CanDrawFrom(source, bitmap->GetSize())) return;
    const Span across = Span::Across(target);
    const Span down = Span::Down(target);
    if (reach_across_.Holds(across) && reach_down_.Holds(down)) {
      graphics_.DrawImage(image, Gdiplus::Rect(target.x, target.y, target.width, target.height),
                          source.x, source.y, source.width, source.height, Gdiplus::UnitPixel);
      return;
    }
    // The part of the target within reach, from the part of the source that is scaled onto it.
    const Span near_across = across.Within(reach_across_);
    const Span near_down = down.Within(reach_down_);
    if (near_across.length() == 0 || near_down.length() == 0) return;
    const double scale_across = static_cast<double>(source.width) / target.width;
    const double scale_down = static_cast<double>(source.height) / target.height;
    graphics_.DrawImage(
        image,
        Gdiplus::RectF(static_cast<float>(near_across.start), static_cast<float>(near_down.start),
                       static_cast<float>(near_across.length()),
                       static_cast<float>(near_down.length())),
        static_cast<float>(source.x + (near_across.start - across.start) * scale_across),
        static_cast<float>(source.y + (near_down.start - down.start) * scale_down),
        static_cast<float>(near_across.length() * scale_across),
        static_cast<float>(near_down.length() * scale_down), Gdiplus::UnitPixel);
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
    const Gdiplus::Brush* const native = Gp::GetNative(brush);
    const auto across = LayoutWithin(Span::Across(layout), Span::Of(size_.width), reach_across_,
                                     GetAlignment(format, TextFormat::kCenter));
    const auto down = LayoutWithin(Span::Down(layout), Span::Of(size_.height), reach_down_,
                                   GetAlignment(format, TextFormat::kMiddle));
    // GDI+ fails on some layouts far off the surface, where a text would not be seen anyway.
    if (!across || !down) return;
    // GDI+ refuses a null font, and so draws nothing.
    graphics_.DrawString(
        text.c_str(), -1, font.get(),
        Gdiplus::RectF(static_cast<float>(across->start), static_cast<float>(down->start),
                       static_cast<float>(across->length()), static_cast<float>(down->length())),
        &string_format, native);
  }

  void FillRect(const FacePtr<Brush>& brush, const Rect& rect) override {
    const Gdiplus::Brush* const native = Gp::GetNative(brush);
    // Only what is on the surface: GDI+ fills nothing of a rectangle that ends out of its reach.
    const Span across = Span::Across(rect).Within(Span::Of(size_.width));
    const Span down = Span::Down(rect).Within(Span::Of(size_.height));
    if (across.length() <= 0 || down.length() <= 0) return;
    graphics_.FillRectangle(native, static_cast<INT>(across.start), static_cast<INT>(down.start),
                            static_cast<INT>(across.length()), static_cast<INT>(down.length()));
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
  const Size size_;
  // How far off the surface GDI+ is given what is drawn.
  const Span reach_across_;
  const Span reach_down_;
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
