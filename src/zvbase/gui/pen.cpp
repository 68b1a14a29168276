#include "factories.h"
#include "gdi_plus.h"
#include "zv/runtime/factory.h"

namespace Gfx {
namespace {

class PenImpl : public Faces<Pen> {
 public:
  PenImpl(Color color, float width) : pen_(Gdiplus::Color(color), width) {
    Gp::Check(pen_.GetLastStatus(), "cr-pn-sol(%d)");
  }

  const Gdiplus::Pen* native() const { return &pen_; }

 private:
  const FacePtr<Gp::Initializer> initializer_ = Gp::Initializer::Get();
  const Gdiplus::Pen pen_;
};

class PenFactory : public Object::TableFactory<Pen::Creator> {
 public:
  PenFactory() { OfferSelf<Creator>(); }

  FacePtr<Pen> CreateSolid(const Color& color, float width) override {
    return Make<PenImpl>(color, width);
  }
};

}  // namespace

const Gdiplus::Pen* Gp::GetNative(const FacePtr<Pen>& pen) {
  return CastToOwn<PenImpl>(pen).native();
}

FacePtr<BaseFace> MakePenFactory() { return Object::MakeFactory<PenFactory>(); }

}  // namespace Gfx
