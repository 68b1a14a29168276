#include "gdi_plus.h"

#include <cstdint>
#include <limits>

#include "zv/runtime/weak_ptr.h"

namespace Gfx::Gp {
namespace {

WeakSingleton<Initializer> g_initializer;

}  // namespace

FacePtr<Initializer> Initializer::Get() { return g_initializer.Get(); }

Initializer::Initializer() {
  const Gdiplus::GdiplusStartupInput input;
  Check(Gdiplus::GdiplusStartup(&token_, &input, nullptr), "gdi+init %d");
}

Initializer::~Initializer() {
  // The shut-down waits for GDI+'s background thread.
  if (!Module::IsProcessExiting()) Gdiplus::GdiplusShutdown(token_);
}

bool FitsInGdiPlus(const Size& size) {
  constexpr std::int64_t kBytesPerPixel = 4;
  constexpr std::int64_t kLargest = std::numeric_limits<std::int32_t>::max();
  // Before the product, which a negative side could overflow even in 64 bits.
  if (size.width < 0 || size.height < 0) return false;
  const std::int64_t row = kBytesPerPixel * size.width;
  return row <= kLargest && row * size.height <= kLargest;
}

void Check(Gdiplus::Status status, const char* text_code) {
  if (status != Gdiplus::Ok) throw Error::WithInternalLayer(text_code, kTag, status);
}

}  // namespace Gfx::Gp
