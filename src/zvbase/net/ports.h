#pragma once

// What the ports of all transports have in common.

#include <cstdint>
#include <functional>

#include "zv/framework/thread.h"
#include "zv/remote/transport.h"
#include "zv/runtime/archive.h"
#include "zv/runtime/weak_containers.h"

namespace Io::Net {

inline constexpr std::uint32_t kHelloVersion = 2;
/// How long a client may keep a server's only accepting thread from the next.
inline constexpr std::uint32_t kHelloMilliseconds = 10'000;

/// What follows the protocol in a port name, in lower case.
BaseString AddressOfPortName(const BaseString& port_name);

/// The fields with which every hello begins.
WriteArchive StartHello(std::uint32_t protocol_version);

/// Whether `attempt` got through with a client. Its failure is the client's affair, and is dropped
/// unless the thread is being interrupted.
bool TryClient(const std::function<void()>& attempt);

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
