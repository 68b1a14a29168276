// Step 3: the component, a policy that says what clients may do, and a server for each port.

#include "zv/remote/server.h"

#include <windows.h>

#include <cstdio>
#include <vector>

#include "sieve.h"
#include "steps.h"
#include "zv/runtime/factory.h"

namespace Demo {
namespace {

class SieveImpl : public Faces<Sieve> {
 public:
  std::uint32_t FindPrimes(std::uint16_t limit, const FacePtr<Listener>& listener) override {
    std::vector<bool> crossed_out(limit);
    std::uint32_t count = 0;
    for (std::uint32_t number = 2; number < limit; ++number) {
      if (crossed_out[number]) continue;
      for (std::uint32_t i = number * number; i < limit; i += number) crossed_out[i] = true;
      ++count;
      if (listener) listener->OnPrime(number);  // A peer may send null.
    }
    return count;
  }

  std::uint32_t GetProcessId() override { return GetCurrentProcessId(); }
};

struct SieveFactory : Object::TableFactory<> {
  SieveFactory() { Offer<SieveImpl>(Sieve::kClassId); }
};

const Object::FactoryRegistration::Node kFactory(Object::MakeFactory<SieveFactory>(), "demo");

/// Without a policy, anybody who can connect could create any class of the process.
class SievesOnly : public Faces<Object::Remote::AccessPolicy> {
 public:
  bool AllowConnect(const BaseString& /*side_key*/) override { return true; }

  bool AllowCreate(const BaseString& /*side_key*/, const BaseString& class_id) override {
    return class_id == Sieve::kClassId;
  }

  bool AllowUse(const BaseString& /*side_key*/, const FacePtr<BaseFace>& /*object*/,
                const BaseString& interface_id) override {
    return interface_id == Sieve::kId;
  }

  bool AllowCall(const BaseString& /*side_key*/, const FacePtr<BaseFace>& /*object*/,
                 const BaseString& /*interface_id*/, std::uint32_t /*method*/) override {
    return true;
  }
};

/// The server runs on threads of its own, until it is released.
FacePtr<BaseFace> Listen(const BaseString& port_name) {
  FacePtr<BaseFace> server;
  Object::CreateObject<Object::Remote::ServerFactory>()->CreateServer(
      server, Object::Remote::ServerName(port_name), Make<SievesOnly>());
  std::printf("%ls\n", port_name.c_str());
  return server;
}

FacePtr<BaseFace> ListenOnFreeTcpPort() {
  const std::uint32_t first = 10'000 + GetTickCount() % 10'000;
  for (std::uint32_t port = first;; ++port) {
    try {
      return Listen(BaseString::FromFormat(L"Remote::PROTOCOL_TCP|127.0.0.1:%u", port));
    } catch (const Error&) {
      if (port == first + 100) throw;
    }
  }
}

}  // namespace

void RunServer() {
  const FacePtr<BaseFace> servers[] = {
      Listen(BaseString::FromFormat(L"Win32::PROTOCOL_NPIPE|demo-%u", GetCurrentProcessId())),
      ListenOnFreeTcpPort(),
  };
  std::puts("");
  std::fflush(stdout);
  while (std::getchar() != EOF) {
  }
}

}  // namespace Demo
