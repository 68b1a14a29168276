#include <utility>

#include "factories.h"
#include "gdi_plus.h"
#include "zv/io/com_stream.h"
#include "zv/io/memory.h"
#include "zv/runtime/create_object.h"
#include "zv/runtime/factory.h"

namespace Gfx {
namespace {

class BitmapImpl : public Faces<Gfx::Bitmap, Win32::Bitmap> {
 public:
  /// GDI+ keeps a reference to `stream` for as long as it needs one.
  explicit BitmapImpl(IStream* stream) : image_(stream) {
    Gp::Check(image_.GetLastStatus(), "bmp-cr-stm(%d)");
  }
  explicit BitmapImpl(const Size& size)
      : image_(size.width, size.height, 0, PixelFormat32bppARGB, nullptr) {
    Gp::Check(image_.GetLastStatus(), "bmp-cr-empt(%d)");
  }

  Size GetSize() override {
    return {static_cast<std::int32_t>(image_.GetWidth()),
            static_cast<std::int32_t>(image_.GetHeight())};
  }

  FacePtr<LockedData> Lock(bool writable) override {
    return Make<LockedDataImpl>(FacePtr(this), writable);
  }

  void* CreateHBITMAP(const Color& background) override {
    HBITMAP handle = nullptr;
    Gp::Check(image_.GetHBITMAP(Gdiplus::Color(background), &handle), "bmp-crh-bmp(%d)");
    return handle;
  }

  Gdiplus::Bitmap* GetNativeImage() override { return &image_; }

 private:
  class LockedDataImpl : public Faces<LockedData> {
   public:
    LockedDataImpl(FacePtr<BitmapImpl> bitmap, bool writable) : bitmap_(std::move(bitmap)) {
      const Size size = bitmap_->GetSize();
      const Gdiplus::Rect whole(0, 0, size.width, size.height);
      const UINT mode = Gdiplus::ImageLockModeRead | (writable ? Gdiplus::ImageLockModeWrite : 0);
      Gp::Check(bitmap_->image_.LockBits(&whole, mode, PixelFormat32bppARGB, &data_),
                "bmp-lck-bts(%d)");
    }
    ~LockedDataImpl() { bitmap_->image_.UnlockBits(&data_); }

    FacePtr<Gfx::Bitmap> GetBitmap() override { return bitmap_; }
    std::int32_t GetStride() override { return data_.Stride; }
    void* GetBits() override { return data_.Scan0; }

   private:
    const FacePtr<BitmapImpl> bitmap_;
    Gdiplus::BitmapData data_{};
  };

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
    return Make<BitmapImpl>(size);
  }
};

}  // namespace

Gdiplus::Bitmap* Gp::GetNative(const FacePtr<Bitmap>& bitmap) {
  return CastToOwn<BitmapImpl>(bitmap).GetNativeImage();
}

FacePtr<BaseFace> MakeBitmapFactory() { return Object::MakeFactory<BitmapFactory>(); }

}  // namespace Gfx
