#pragma once

#include <atomic>
#include <cstdint>
#include <map>

#include "message.h"
#include "zv/remote/proxy_stub.h"
#include "zv/runtime/weak_ptr.h"

namespace Object::Remote {

class ConnectedSide;

/// The target of one proxy, which owns it. When it goes, it gives back all references that the
/// peer has counted for it.
class ProxyObject : public Faces<Proxy::Target> {
 public:
  ProxyObject(const IdString& reference, FacePtr<ConnectedSide> side);
  ~ProxyObject();

  FacePtr<BaseFace> Acquire(const BaseString& interface_id) override;
  void Call(std::uint32_t method, const CallWriteArchive& arguments,
            CallReadArchive& results) override;
  bool SetWeak(bool weak) override;
  Address GetTarget() override;

 private:
  friend class ProxyManager;

  const IdString reference_;
  const FacePtr<ConnectedSide> side_;
  WeakPtr<BaseFace> proxy_;
  std::uint32_t remote_count_ = 0;  // Guarded by the proxy manager's lock.
  std::atomic<bool> dead_ = false;
  std::atomic<bool> may_be_weak_ = false;
};

/// The peer's objects that this process uses: one proxy for each object and interface.
///
/// Proxies are locked and released only outside the lock, since both can send a request.
class ProxyManager {
 public:
  /// A received reference, and the target that has counted it unless the object is local.
  struct Import {
    FacePtr<BaseFace> object;
    FacePtr<ProxyObject> counter;
  };

  /// Counts a reference that has arrived in `message`.
  Import FindOrCreate(const IdString& reference, const Message& message, ConnectedSide& side);
  /// Undoes the count of `FindOrCreate`, for a reference that the peer takes back by itself.
  void Uncount(ProxyObject& counter);
  /// For a target that is going.
  void DropReference(const IdString& reference);

  void DeferRelease(const IdString& reference, std::uint32_t count);
  /// An entry may have the count 0.
  ReleaseList TakePendingReleases();

  /// How often the peer has been made to hold an object weakly.
  std::uint64_t weakenings() const { return weakenings_; }
  void NoteWeakening() { ++weakenings_; }

 private:
  static Import CreateProxy(const IdString& reference, ConnectedSide& side);

  FacePtr<ProxyObject> Find(const IdString& reference);
  /// Puts `fresh` in the place of `stale`, or else returns the target that another thread put
  /// there.
  FacePtr<ProxyObject> Register(const FacePtr<ProxyObject>& fresh,
                                const FacePtr<ProxyObject>& stale, const Message& message);

  std::atomic<std::uint64_t> weakenings_ = 0;
  CriticalSection mutex_;  // Guards everything below, and each target's remote count.
  std::map<IdString, WeakPtr<ProxyObject>> targets_;
  ReleaseList pending_releases_;
};

}  // namespace Object::Remote
