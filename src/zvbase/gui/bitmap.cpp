#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <utility>

#include "factories.h"
#include "gdi_plus.h"
#include "zv/io/com_stream.h"
#include "zv/io/memory.h"
#include "zv/runtime/create_object.h"
#include "zv/runtime/factory.h"

namespace Gfx {
namespace {

constexpr std::int64_t kBytesPerPixel = 4;

/// Whether the `bytes` from `start` lie in one block of memory that may be read, and written too
/// when `writable`.
bool IsBlock(const char* start, std::int64_t bytes, bool writable) {
  const DWORD allowed = writable ? PAGE_READWRITE | PAGE_EXECUTE_READWRITE | PAGE_WRITECOPY
                                 : PAGE_READONLY | PAGE_READWRITE | PAGE_EXECUTE_READ |
                                       PAGE_EXECUTE_READWRITE | PAGE_WRITECOPY;
  const void* allocation = nullptr;
  for (const char* at = start; at < start + bytes;) {
    MEMORY_BASIC_INFORMATION region{};
    if (VirtualQuery(at, &region, sizeof(region)) == 0 || region.State != MEM_COMMIT ||
        (region.Protect & allowed) == 0 || (region.Protect & PAGE_GUARD) != 0) {
      return false;
    }
    if (at == start) allocation = region.AllocationBase;
    if (region.AllocationBase != allocation) return false;
    at = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
  }
  return true;
}

/// Whether a lock record holds the pixels of `size` that it claims to hold.
bool HoldsPixels(const Gdiplus::BitmapData& data, const Size& size, bool writable) {
  const std::int64_t row = kBytesPerPixel * size.width;
  if (data.Scan0 == nullptr || data.PixelFormat != PixelFormat32bppARGB ||
      static_cast<std::int64_t>(data.Width) != size.width ||
      static_cast<std::int64_t>(data.Height) != size.height ||
      std::abs(static_cast<std::int64_t>(data.Stride)) < row) {
    return false;
  }
  // A negative stride has the rows from the bottom up, so the top row comes last in memory.
  const std::int64_t last_row =
      static_cast<std::int64_t>(data.Stride) * (std::int64_t{size.height} - 1);
  const char* const start =
      static_cast<const char*>(data.Scan0) + std::min<std::int64_t>(last_row, 0);
  return IsBlock(start, std::abs(last_row) + row, writable);
}

class BitmapImpl : public Faces<Gfx::Bitmap, Win32::Bitmap> {
 public:
  /// GDI+ keeps a reference to `stream` for as long as it needs one.
  explicit BitmapImpl(IStream* stream) : image_(stream) {
    Gp::Check(image_.GetLastStatus(), "bmp-cr-stm(%d)");
  }
  explicit BitmapImpl(const Size& size)
      : image_(size.width, size.height, 0, PixelFormat32bppARGB, nullptr) {
    Gp::Check(image_.GetLastStatus(), "bmp-cr-empt(%d)");
    // Once made, so that a bitmap that cannot be locked is never handed out.
    Gdiplus::BitmapData data{};
    LockWhole(false, data, "bmp-cr-empt(%d)");
    image_.UnlockBits(&data);
  }

  Size GetSize() override {
    return {static_cast<std::int32_t>(image_.GetWidth()),
            static_cast<std::int32_t>(image_.GetHeight())};
  }

  FacePtr<LockedData> Lock(bool writable) override {
    return Make<LockedDataImpl>(FacePtr(this), writable);
  }

  void* CreateHBITMAP(const Color& background) override {
    // GDI+ converts the whole image into one block of 32-bit pixels.
    if (!Gp::FitsInGdiPlus(GetSize())) Gp::Check(Gdiplus::InvalidParameter, "bmp-crh-bmp(%d)");
    HBITMAP handle = nullptr;
    Gp::Check(image_.GetHBITMAP(Gdiplus::Color(background), &handle), "bmp-crh-bmp(%d)");
    return handle;
  }

  Gdiplus::Bitmap* GetNativeImage() override { return &image_; }

 private:
  class LockedDataImpl : public Faces<LockedData> {
   public:
    LockedDataImpl(FacePtr<BitmapImpl> bitmap, bool writable) : bitmap_(std::move(bitmap)) {
      bitmap_->LockWhole(writable, data_, "bmp-lck-bts(%d)");
    }
    ~LockedDataImpl() { bitmap_->image_.UnlockBits(&data_); }

    FacePtr<Gfx::Bitmap> GetBitmap() override { return bitmap_; }
    std::int32_t GetStride() override { return data_.Stride; }
    void* GetBits() override { return data_.Scan0; }

   private:
    const FacePtr<BitmapImpl> bitmap_;
    Gdiplus::BitmapData data_{};
  };

  /// Throws `text_code` when GDI+ refuses, or hands back fewer pixels than the bitmap has.
  void LockWhole(bool writable, Gdiplus::BitmapData& data, const char* text_code) {
    const Size size = GetSize();
    // A decoded image may be larger than GDI+ can count, which it would find out only by writing
    // beyond what it allocated.
    if (!Gp::FitsInGdiPlus(size)) Gp::Check(Gdiplus::InvalidParameter, text_code);
    const Gdiplus::Rect whole(0, 0, size.width, size.height);
    const UINT mode = Gdiplus::ImageLockModeRead | (writable ? Gdiplus::ImageLockModeWrite : 0);
    Gp::Check(image_.LockBits(&whole, mode, PixelFormat32bppARGB, &data), text_code);
    if (!HoldsPixels(data, size, writable)) {
      image_.UnlockBits(&data);
      Gp::Check(Gdiplus::InvalidParameter, text_code);
    }
  }

  const FacePtr<Gp::Initializer> initializer_ = Gp::Initializer::Get();
  Gdiplus::Bitmap image_;
};

class BitmapFactory : public Object::TableFactory<Bitmap::Creator> {
 public:
  BitmapFactory() { OfferSelf<Creator>(); }

  FacePtr<Bitmap> CreateFromSource(const FacePtr<Io::Source>& source) override {
    if (!source) throw Error::WithInternalLayer("Cast<%s>", kTag, Io::Source::kId);
    // Before the source is read, whose bytes would be lost if GDI+ then failed to start.
    const auto initializer = Gp::Initializer::Get();
    // Decoders jump about in their input, which a source does not allow.
    const auto file = Object::CreateObject<Io::File>(Io::Memory::kFileClassId);
    file->Write(0, Io::Source::ReadAll(source));
    return Make<BitmapImpl>(Win32::IStreamOnFile::Create(file, 0).get());
  }

  FacePtr<Bitmap> CreateEmpty(const Size& size, std::uint32_t /*reserved*/) override {
    // The status with which GDI+ refuses the sizes that it knows to be wrong.
    if (!Gp::FitsInGdiPlus(size)) Gp::Check(Gdiplus::InvalidParameter, "bmp-cr-empt(%d)");
    return Make<BitmapImpl>(size);
  }
};

}  // namespace

Gdiplus::Bitmap* Gp::GetNative(const FacePtr<Bitmap>& bitmap) {
  return CastToOwn<BitmapImpl>(bitmap).GetNativeImage();
}

FacePtr<BaseFace> MakeBitmapFactory() { return Object::MakeFactory<BitmapFactory>(); }

}  // namespace Gfx
