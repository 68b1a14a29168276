#pragma once

#include <cstdint>

#include "zv/gui/geometry.h"
#include "zv/io/stream.h"

namespace Gdiplus {
class Bitmap;
}  // namespace Gdiplus

namespace Gfx {

/// Pixels in memory, for one thread at a time. It also has the face `Win32::Bitmap`.
/// The number in an error's text code is GDI+'s status.
struct Bitmap : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Gfx::Bitmap";

  struct Creator;

  /// The pixels, one `Color` each whatever the bitmap's own format. Releasing it ends the lock.
  struct LockedData : BaseFace {
    using Base = BaseFace;
    static constexpr wchar_t kId[] = L"IID_Gfx::Bitmap::LockedData";

    virtual FacePtr<Bitmap> GetBitmap() = 0;
    /// The bytes from one row to the next; it may be negative.
    virtual std::int32_t GetStride() = 0;
    /// The top row.
    virtual void* GetBits() = 0;
  };

  virtual std::uint32_t Reserved() { return 0; }
  /// Never throws.
  virtual Size GetSize() = 0;
  /// What is written through a `writable` lock is in the bitmap once the lock has ended.
  /// Throws "bmp-lck-bts(%d)", as it does while another lock lasts, and "bmp-lck-bts(2)" for a
  /// decoded image of more than 2 GB in 32-bit pixels, which GDI+ cannot count.
  virtual FacePtr<LockedData> Lock(bool writable) = 0;
};

/// Both operations throw "gdi+init %d" when GDI+ does not start.
struct Bitmap::Creator : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Gfx::Bitmap::Creator";
  static constexpr wchar_t kClassId[] = L"CID_Gfx::Bitmap_Creator";

  /// Reads `source` to its end, and decodes any image format that GDI+ knows. Throws
  /// "bmp-cr-stm(%d)" for other bytes, and "Cast<%s>" for null. An image in fewer bits a pixel may
  /// decode larger than its pixels can be handed on: a lock, a GDI bitmap and a surface refuse more
  /// than 2 GB in 32-bit pixels.
  virtual FacePtr<Bitmap> CreateFromSource(const FacePtr<Io::Source>& source) = 0;
  /// Fully transparent. Throws "bmp-cr-empt(%d)", also for a side below 1 or more than 2 GB of
  /// pixels.
  virtual FacePtr<Bitmap> CreateEmpty(const Size& size, std::uint32_t reserved = 0) = 0;
};

}  // namespace Gfx

namespace Win32 {

/// Hands a `Gfx::Bitmap` to code that uses GDI or GDI+ itself.
struct Bitmap : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Win32::Bitmap";

  /// A copy, blended onto `background`, as an `HBITMAP` that the caller gives to `DeleteObject`.
  /// Throws "bmp-crh-bmp(%d)", and "bmp-crh-bmp(2)" for more than 2 GB in 32-bit pixels.
  virtual void* CreateHBITMAP(const Gfx::Color& background) = 0;
  /// The bitmap owns the result.
  virtual Gdiplus::Bitmap* GetNativeImage() = 0;
};

}  // namespace Win32
