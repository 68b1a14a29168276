#include "gdi_plus.h"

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

void Check(Gdiplus::Status status, const char* text_code) {
  if (status != Gdiplus::Ok) throw Error::WithInternalLayer(text_code, kTag, status);
}

}  // namespace Gfx::Gp
