#pragma once

#include <ostream>

#include "zv/gui/bitmap.h"

namespace Gfx {

std::ostream& operator<<(std::ostream& out, const Rect& rect);

}  // namespace Gfx

namespace test {

inline constexpr Gfx::Color kClear = 0;
inline constexpr Gfx::Color kRed = 0xFFFF0000;
inline constexpr Gfx::Color kGreen = 0xFF00FF00;
inline constexpr Gfx::Color kBlue = 0xFF0000FF;
inline constexpr Gfx::Color kWhite = 0xFFFFFFFF;

FacePtr<Gfx::Bitmap> EmptyBitmap(const Gfx::Size& size);
FacePtr<Gfx::Bitmap> Decode(const Binary& image_file);
/// A file of 32 by 32 pixels: red and green above blue and white. In "png" the white is half clear.
Binary QuartersFile(const wchar_t* extension);

Gfx::Color& PixelOf(const FacePtr<Gfx::Bitmap::LockedData>& pixels, int x, int y);
Gfx::Color PixelOf(const FacePtr<Gfx::Bitmap>& bitmap, int x, int y);
/// The smallest rectangle around the pixels that are not clear; all zero when there are none.
Gfx::Rect InkOf(const FacePtr<Gfx::Bitmap>& bitmap);

}  // namespace test
