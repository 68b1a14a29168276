#include "pixels.h"

#include <windows.h>

#include "support/temp_folder.h"
#include "zv/io/memory.h"
#include "zv/runtime/create_object.h"

std::ostream& Gfx::operator<<(std::ostream& out, const Rect& rect) {
  return out << rect.width << 'x' << rect.height << " at " << rect.x << ',' << rect.y;
}

namespace test {

FacePtr<Gfx::Bitmap> EmptyBitmap(const Gfx::Size& size) {
  return Object::CreateObject<Gfx::Bitmap::Creator>()->CreateEmpty(size);
}

FacePtr<Gfx::Bitmap> Decode(const Binary& image_file) {
  const auto file = Object::CreateObject<Io::File>(Io::Memory::kFileClassId);
  file->Write(0, image_file);
  return Object::CreateObject<Gfx::Bitmap::Creator>()->CreateFromSource(file->GetSource());
}

Binary QuartersFile(const wchar_t* extension) {
  return ReadWholeFile(BuildFile(L"quarters.") + extension);
}

Gfx::Color& PixelOf(const FacePtr<Gfx::Bitmap::LockedData>& pixels, int x, int y) {
  char* const row = static_cast<char*>(pixels->GetBits()) + y * pixels->GetStride();
  return reinterpret_cast<Gfx::Color*>(row)[x];
}

Gfx::Color PixelOf(const FacePtr<Gfx::Bitmap>& bitmap, int x, int y) {
  return PixelOf(bitmap->Lock(false), x, y);
}

Gfx::Rect InkOf(const FacePtr<Gfx::Bitmap>& bitmap) {
  const Gfx::Size size = bitmap->GetSize();
  const auto pixels = bitmap->Lock(false);
  RECT ink{};
  for (int y = 0; y < size.height; ++y) {
    for (int x = 0; x < size.width; ++x) {
      const RECT pixel{x, y, x + 1, y + 1};
      if (PixelOf(pixels, x, y) >> 24 != 0) UnionRect(&ink, &ink, &pixel);
    }
  }
  return {ink.left, ink.top, ink.right - ink.left, ink.bottom - ink.top};
}

}  // namespace test
