#include "factories.h"
#include "gdi_plus.h"
#include "zv/runtime/factory.h"

namespace Gfx {
namespace {

class SolidBrushImpl : public Faces<Brush> {
 public:
  explicit SolidBrushImpl(Color color) : brush_(Gdiplus::Color(color)) {
    Gp::Check(brush_.GetLastStatus(), "cr-br-sol(%d)");
  }

  const Gdiplus::Brush* native() const { return &brush_; }

 private:
  const FacePtr<Gp::Initializer> initializer_ = Gp::Initializer::Get();
  const Gdiplus::SolidBrush brush_;
};

class BrushFactory : public Object::TableFactory<Brush::Creator> {
 public:
  BrushFactory() { OfferSelf<Creator>(); }

  FacePtr<Brush> CreateSolid(const Color& color) override { return Make<SolidBrushImpl>(color); }
};

}  // namespace

const Gdiplus::Brush* Gp::GetNative(const FacePtr<Brush>& brush) {
  return CastToOwn<SolidBrushImpl>(brush).native();
}

FacePtr<BaseFace> MakeBrushFactory() { return Object::MakeFactory<BrushFactory>(); }

}  // namespace Gfx
