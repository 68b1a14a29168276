#include "support/probe.h"

#include <windows.h>

#include <atomic>
#include <stdexcept>
#include <utility>

#include "zv/framework/blocker.h"
#include "zv/remote/proxy_impl.h"
#include "zv/remote/stub_impl.h"
#include "zv/runtime/scope_guards.h"
#include "zv/runtime/weak_ptr.h"

namespace test {
namespace {

std::atomic<std::uint32_t> g_live_probes;
std::atomic<std::uint32_t> g_blocked_calls;
std::atomic<std::uint32_t> g_interrupted_calls;
WeakSingleton<ProbeImpl> g_shared_probe;

struct ProbeProxy : Object::Remote::ProxyImpl<Probe, ProbeProxy> {
  void Nothing() override { Forward(kNothing, &Probe::Nothing); }
  Value Echo(const Value& value) override { return Forward(kEcho, &Probe::Echo, value); }
  std::uint32_t Append(BaseString& text, const BaseString& suffix) override {
    return Forward(kAppend, &Probe::Append, text, suffix);
  }
  void Fail(const Error& error, const FacePtr<Probe>& unused) override {
    Forward(kFail, &Probe::Fail, error, unused);
  }
  std::uint32_t Bounce(const FacePtr<Probe>& other, std::uint32_t depth) override {
    return Forward(kBounce, &Probe::Bounce, other, depth);
  }
  void Keep(const FacePtr<Probe>& other) override { Forward(kKeep, &Probe::Keep, other); }
  FacePtr<Probe> GetKept() override { return Forward(kGetKept, &Probe::GetKept); }
  FacePtr<Probe> Create(const BaseString& class_name) override {
    return Forward(kCreate, &Probe::Create, class_name);
  }
  void Block() override { Forward(kBlock, &Probe::Block); }
  std::uint32_t Ask(Fact fact) override { return Forward(kAsk, &Probe::Ask, fact); }
};

struct ProbeStub : Object::Remote::StubImpl<Probe, ProbeStub> {
  void Dispatch(std::uint32_t method, CallReadArchive& in, CallWriteArchive& out) override {
    switch (method) {
      case Probe::kNothing:
        return Serve(&Probe::Nothing, in, out);
      case Probe::kEcho:
        return Serve(&Probe::Echo, in, out);
      case Probe::kAppend:
        return Serve(&Probe::Append, in, out);
      case Probe::kFail:
        return Serve(&Probe::Fail, in, out);
      case Probe::kBounce:
        return Serve(&Probe::Bounce, in, out);
      case Probe::kKeep:
        return Serve(&Probe::Keep, in, out);
      case Probe::kGetKept:
        return Serve(&Probe::GetKept, in, out);
      case Probe::kCreate:
        return Serve(&Probe::Create, in, out);
      case Probe::kBlock:
        return Serve(&Probe::Block, in, out);
      case Probe::kAsk:
        return Serve(&Probe::Ask, in, out);
      default:
        throw Error::WithLayer(ErrorCode::kMalformed);
    }
  }
};

struct ProbeFactory : Object::TableFactory<> {
  ProbeFactory() {
    Offer<ProbeImpl>(Probe::kClassId);
    Offer<ProbeImpl>(Probe::kSharedClassId, [] { return g_shared_probe.Get(); });
    OfferRemote<ProbeProxy, ProbeStub>();
  }
};

const Object::FactoryRegistration::Node kProbes(Object::MakeFactory<ProbeFactory>(), "test");

}  // namespace

ProbeImpl::ProbeImpl() { ++g_live_probes; }

ProbeImpl::~ProbeImpl() { --g_live_probes; }

std::uint32_t ProbeImpl::Tell(Fact fact) {
  switch (fact) {
    case Fact::kProcessId:
      return GetCurrentProcessId();
    case Fact::kThreadId:
      return GetCurrentThreadId();
    case Fact::kLanguageId:
      return Nls::GetCurrentLangId();
    case Fact::kLiveProbes:
      return g_live_probes;
    case Fact::kBlockedCalls:
      return g_blocked_calls;
    case Fact::kInterruptedCalls:
      return g_interrupted_calls;
  }
  throw Error::WithLayer(ErrorCode::kMalformed);
}

std::uint32_t ProbeImpl::Append(BaseString& text, const BaseString& suffix) {
  return static_cast<std::uint32_t>(std::exchange(text, text + suffix).length());
}

void ProbeImpl::Fail(const Error& error, const FacePtr<Probe>& /*unused*/) {
  if (error.empty()) throw std::runtime_error("no layers");
  throw error;
}

std::uint32_t ProbeImpl::Bounce(const FacePtr<Probe>& other, std::uint32_t depth) {
  return depth == 0 ? 0 : other->Bounce(FacePtr<Probe>(this), depth - 1) + 1;
}

void ProbeImpl::Keep(const FacePtr<Probe>& other) {
  FacePtr<Probe> replaced = other;
  const std::lock_guard lock(mutex_);
  std::swap(kept_, replaced);
}

FacePtr<Probe> ProbeImpl::GetKept() {
  const std::lock_guard lock(mutex_);
  return kept_;
}

FacePtr<Probe> ProbeImpl::Create(const BaseString& class_name) {
  return Object::CreateObject<Probe>(class_name);
}

void ProbeImpl::Block() {
  ++g_blocked_calls;
  const ScopeExit count([] {
    ++g_interrupted_calls;
    --g_blocked_calls;
  });
  Mt::SleepFor(INFINITE);
}

}  // namespace test
