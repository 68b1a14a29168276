#pragma once

#include <atomic>
#include <cstdint>

#include "zv/remote/proxy_stub.h"
#include "zv/runtime/critical_section.h"

namespace Object::Remote {

/// A proxy's tie to its target. It counts the proxy's holders, and has the peer hold the object
/// weakly while all of them are weak.
class ProxyLink {
 public:
  void Bind(FacePtr<Proxy::Target> target, const BaseFace::WeakReference* target_record);
  /// Null before `Bind`.
  FacePtr<Proxy::Target> GetTarget() const noexcept;
  /// Equal for the proxies of one object over one connection, and odd, unlike any address. Null
  /// before `Bind`.
  const void* GetIdentity() const noexcept { return identity_; }
  /// Throws "prx-unbound" before `Bind`.
  CallReadArchive Call(std::uint32_t method, const CallWriteArchive& arguments) const;

  void AddStrong() noexcept;
  /// Adds a strong holder for a weak one. False when the peer's object is gone.
  bool Strengthen() noexcept;
  /// The caller keeps the proxy alive meanwhile.
  void DropStrong() noexcept;
  // False for the target's own record, which is no holder.
  bool AddWeak(const BaseFace::WeakReference* record) noexcept;
  bool DropWeak(const BaseFace::WeakReference* record) noexcept;

 private:
  class Turn;

  bool TellPeer(bool weak) const noexcept;

  std::atomic<const void*> identity_ = nullptr;

  mutable CriticalSection mutex_;  // Guards everything below. Never held during a request.
  FacePtr<Proxy::Target> target_;
  const BaseFace::WeakReference* target_record_ = nullptr;
  std::int32_t strong_count_ = 0;
  std::int32_t weak_count_ = 0;
  bool held_weakly_ = false;
  std::uint32_t turn_owner_ = 0;  // The id of the thread that is changing the peer's hold.
  void* turn_ended_ = nullptr;    // A `CONDITION_VARIABLE`.
};

}  // namespace Object::Remote
