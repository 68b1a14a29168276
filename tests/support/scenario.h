#pragma once

#include <functional>
#include <utility>

#include "support/memory_transport.h"
#include "support/probe.h"
#include "support/test.h"
#include "zv/framework/language.h"
#include "zv/remote/client.h"
#include "zv/remote/server.h"

namespace test {

using namespace Object::Remote;
using Fact = Probe::Fact;

inline FacePtr<BaseFace> StartServer(const FacePtr<AccessPolicy>& policy = nullptr,
                                     const BaseString& port = memory::PortName()) {
  FacePtr<BaseFace> server;
  Object::CreateObject<ServerFactory>()->CreateServer(server, ServerName(port), policy);
  return server;
}

inline FacePtr<BaseFace> ConnectSide(const FacePtr<AccessPolicy>& policy = nullptr,
                                     std::uint32_t version = kProtocolVersion,
                                     const BaseString& name = ClientName(memory::PortName())) {
  FacePtr<BaseFace> side;
  Object::CreateObject<ClientFactory>()->ConnectSide(side, name, policy, version);
  return side;
}

inline FacePtr<Probe> RemoteProbe(const BaseString& class_id = Probe::kClassId,
                                  const BaseString& port = memory::PortName()) {
  return Object::CreateObject<Probe>(ClientName(port, class_id));
}

inline std::uint32_t LiveProbes() { return ProbeImpl::Tell(Fact::kLiveProbes); }

inline bool Reaches(Fact fact, std::uint32_t count) {
  return Eventually([&] { return ProbeImpl::Tell(fact) == count; });
}

inline void SetLanguage(std::uint32_t id) {
  Object::CreateObject<Nls::Language::Creator>()->CreateLanguage(id)->MakeCurrent();
}

/// A probe whose `Nothing` does something.
class Hook : public ProbeImpl {
 public:
  explicit Hook(std::function<void()> action) : action_(std::move(action)) {}
  void Nothing() override { action_(); }
  std::uint32_t Bounce(const FacePtr<Probe>& /*other*/, std::uint32_t /*depth*/) override {
    action_();
    return 0;
  }

 private:
  const std::function<void()> action_;
};

/// A proxy for `object`, which lives in this process but is called through the server.
inline FacePtr<Probe> ThroughServer(const FacePtr<Probe>& object,
                                    const BaseString& port = memory::PortName()) {
  const auto shared = Object::CreateObject<Probe>(Probe::kSharedClassId);
  shared->Keep(object);
  FacePtr<Probe> proxy = RemoteProbe(Probe::kSharedClassId, port)->GetKept();
  shared->Keep(nullptr);
  return proxy;
}

}  // namespace test
