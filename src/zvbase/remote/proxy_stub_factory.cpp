#include "factories.h"
#include "zv/remote/proxy_impl.h"
#include "zv/remote/stub_impl.h"

namespace Object::Remote {
namespace {

/// Stands in for `BaseFace`, which cannot be a face beside one that extends it.
struct DummyBaseFace : BaseFace {};

struct BaseFaceProxyImpl : ProxyImpl<DummyBaseFace, BaseFaceProxyImpl> {};

struct BaseFaceStubImpl : StubImpl<BaseFace, BaseFaceStubImpl> {
  void Dispatch(std::uint32_t /*method*/, CallReadArchive& /*arguments*/,
                CallWriteArchive& /*results*/) override {}
};

struct ProxyStubFactory : TableFactory<> {
  ProxyStubFactory() { OfferRemote<BaseFaceProxyImpl, BaseFaceStubImpl>(); }
};

}  // namespace

FacePtr<BaseFace> MakeProxyStubFactory() { return MakeFactory<ProxyStubFactory>(); }

}  // namespace Object::Remote
