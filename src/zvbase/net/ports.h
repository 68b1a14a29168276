#pragma once

// What the ports of all transports have in common.

#include <cstdint>
#include <functional>
#include <utility>

#include "zv/framework/thread.h"
#include "zv/remote/transport.h"
#include "zv/runtime/archive.h"
#include "zv/runtime/weak_containers.h"

namespace Io::Net {

inline constexpr std::uint32_t kHelloVersion = 2;
/// How long a client may take over its hello.
inline constexpr std::uint32_t kHelloMilliseconds = 10'000;
/// A hello is a few dozen bytes. A frame that claims more is refused before its bytes are read.
inline constexpr std::uint32_t kLargestHello = 4096;

/// What follows the protocol in a port name, in lower case.
BaseString AddressOfPortName(const BaseString& port_name);

/// The fields with which every hello begins.
WriteArchive StartHello(std::uint32_t protocol_version);

/// Whether `attempt` got through with a client. Its failure is the client's affair, and is dropped
/// unless the thread is being interrupted.
bool TryClient(const std::function<void()>& attempt);

/// A connection whose hello is run by `greet`.
class Arrival : public Faces<Object::Remote::ArrivedClient> {
 public:
  using Greeting = std::function<void(const FacePtr<Object::Remote::Admission>&)>;

  explicit Arrival(Greeting greet) : greet_(std::move(greet)) {}

  void Greet(const FacePtr<Object::Remote::Admission>& admission) override { greet_(admission); }

 private:
  const Greeting greet_;
};

/// `ServerPort::Accept` of a port that can also accept early: greets one connection after another
/// until one gets through.
void AcceptAndGreet(Object::Remote::EarlyAccept& port, FacePtr<Object::Remote::Channel>& channel,
                    BaseString& client_name, std::uint32_t& version);

/// The live client ports of one transport. Each of them holds it.
class ClientPortRegistry : public Faces<BaseFace> {
 public:
  /// The port under `key`; when there is none, a new `Port` made of this registry and `args`.
  template <class Port, class... Args>
  FacePtr<Object::Remote::ClientPort> FindOrCreate(const BaseString& key, const Args&... args) {
    const std::lock_guard lock(mutex_);
    FacePtr<Object::Remote::ClientPort> port = ports_.Find(key);
    if (!port) {
      port = Make<Port>(FacePtr(this), args...);
      ports_.Set(key, port);
    }
    return port;
  }

 private:
  CriticalSection mutex_;  // Makes finding and creating one step.
  WeakMap<BaseString, Object::Remote::ClientPort> ports_;
};

}  // namespace Io::Net
