// Step 2: a proxy and a stub for each interface that travels. Both processes need both, because
// the server calls the client's listener just as the client calls the server's sieve.

#include "sieve.h"
#include "zv/remote/proxy_impl.h"
#include "zv/remote/stub_impl.h"

namespace Demo {
namespace {

using Object::Remote::ProxyImpl;
using Object::Remote::StubImpl;

// The numbers on the wire. Once peers rely on them, they never change.
enum ListenerMethod : std::uint32_t { kOnPrime = 1 };
enum SieveMethod : std::uint32_t { kFindPrimes = 1, kGetProcessId };

// `Forward` sends the arguments and returns the result, or throws what the method threw.
struct SieveProxy : ProxyImpl<Sieve, SieveProxy> {
  std::uint32_t FindPrimes(std::uint16_t limit, const FacePtr<Listener>& listener) override {
    return Forward(kFindPrimes, &Sieve::FindPrimes, limit, listener);
  }
  std::uint32_t GetProcessId() override { return Forward(kGetProcessId, &Sieve::GetProcessId); }
};

// `Serve` reads the arguments, calls the real object and writes the result.
struct SieveStub : StubImpl<Sieve, SieveStub> {
  void Dispatch(std::uint32_t method, CallReadArchive& in, CallWriteArchive& out) override {
    if (method == kFindPrimes) return Serve(&Sieve::FindPrimes, in, out);
    if (method == kGetProcessId) return Serve(&Sieve::GetProcessId, in, out);
    throw Error::WithLayer(ErrorCode::kMalformed);
  }
};

struct ListenerProxy : ProxyImpl<Listener, ListenerProxy> {
  void OnPrime(std::uint32_t prime) override { Forward(kOnPrime, &Listener::OnPrime, prime); }
};

struct ListenerStub : StubImpl<Listener, ListenerStub> {
  void Dispatch(std::uint32_t method, CallReadArchive& in, CallWriteArchive& out) override {
    if (method == kOnPrime) return Serve(&Listener::OnPrime, in, out);
    throw Error::WithLayer(ErrorCode::kMalformed);
  }
};

struct RemoteFactory : Object::TableFactory<> {
  RemoteFactory() {
    OfferRemote<SieveProxy, SieveStub>();
    OfferRemote<ListenerProxy, ListenerStub>();
  }
};

// The library finds them from `Module::Start` on.
const Object::FactoryRegistration::Node kFactory(Object::MakeFactory<RemoteFactory>(), "demo");

}  // namespace
}  // namespace Demo
