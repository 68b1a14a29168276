#pragma once

#include <cstdint>

namespace Gfx {

/// In pixels, from the top left corner.
struct Point {
  bool operator==(const Point&) const = default;

  std::int32_t x = 0;
  std::int32_t y = 0;
};

struct Size {
  bool operator==(const Size&) const = default;

  std::int32_t width = 0;
  std::int32_t height = 0;
};

struct Rect {
  bool operator==(const Rect&) const = default;
  Size size() const { return {width, height}; }

  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
};

/// 0xAARRGGBB. An alpha of 0xFF is opaque.
using Color = std::uint32_t;

}  // namespace Gfx
