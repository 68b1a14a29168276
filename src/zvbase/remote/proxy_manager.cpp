#include "proxy_manager.h"

#include <utility>

#include "connected_side.h"
#include "zv/runtime/scope_guards.h"

namespace Object::Remote {

ProxyObject::ProxyObject(const IdString& reference, FacePtr<ConnectedSide> side)
    : reference_(reference), side_(std::move(side)) {}

ProxyObject::~ProxyObject() {
  side_->proxies().DropReference(reference_);
  side_->ReleaseRemote(reference_, remote_count_);
}

FacePtr<BaseFace> ProxyObject::Acquire(const BaseString& interface_id) {
  return side_->AcquireRemote({reference_.id, interface_id});
}

void ProxyObject::Call(std::uint32_t method, const CallWriteArchive& arguments,
                       CallReadArchive& results) {
  results = side_->CallRemote(reference_, method, arguments);
}

bool ProxyObject::SetWeak(bool weak) {
  // An error leaves it alive: usually the peer has only refused a hold that it has already.
  IgnoreFailure([&] {
    if (!dead_ && !side_->SetWeakRemote(reference_, !weak)) dead_ = true;
  });
  return !dead_;
}

Proxy::Target::Address ProxyObject::GetTarget() { return {side_->serial(), reference_.id}; }

ProxyManager::Import ProxyManager::FindOrCreate(const IdString& reference, const Message& message,
                                                ConnectedSide& side) {
  Import result{nullptr, Find(reference)};
  while (!result.counter || !(result.object = result.counter->proxy_.Lock())) {
    const Import fresh = CreateProxy(reference, side);
    FacePtr<ProxyObject> rival = Register(fresh.counter, result.counter, message);
    result = rival ? Import{nullptr, std::move(rival)} : fresh;
    if (result.object) break;
  }
  {
    const std::lock_guard lock(mutex_);
    ++result.counter->remote_count_;
  }
  if (result.counter->may_be_weak_) {
    result.counter->SetWeak(false);
    result.counter->may_be_weak_ = false;
  }
  return result;
}

void ProxyManager::Uncount(ProxyObject& counter) {
  const std::lock_guard lock(mutex_);
  --counter.remote_count_;
}

void ProxyManager::DropReference(const IdString& reference) {
  const std::lock_guard lock(mutex_);
  const auto found = targets_.find(reference);
  if (found != targets_.end() && found->second.IsExpired()) targets_.erase(found);
}

void ProxyManager::DeferRelease(const IdString& reference, std::uint32_t count) {
  const std::lock_guard lock(mutex_);
  pending_releases_[reference] += count;
}

ReleaseList ProxyManager::TakePendingReleases() {
  const std::lock_guard lock(mutex_);
  return std::exchange(pending_releases_, {});
}

ProxyManager::Import ProxyManager::CreateProxy(const IdString& reference, ConnectedSide& side) {
  const auto proxy = CreateObject<Proxy>(ProxyClassName(reference.text));
  Import fresh{FacePtr<BaseFace>::Adopt(proxy->QueryInterface(nullptr)),
               Make<ProxyObject>(reference, FacePtr(&side))};
  proxy->Bind(fresh.counter, fresh.counter->proxy_.record());
  fresh.counter->proxy_ = fresh.object;
  return fresh;
}

FacePtr<ProxyObject> ProxyManager::Find(const IdString& reference) {
  const std::lock_guard lock(mutex_);
  const auto found = targets_.find(reference);
  return found == targets_.end() ? nullptr : found->second.Lock();
}

FacePtr<ProxyObject> ProxyManager::Register(const FacePtr<ProxyObject>& fresh,
                                            const FacePtr<ProxyObject>& stale,
                                            const Message& message) {
  const std::lock_guard lock(mutex_);
  WeakPtr<ProxyObject>& place = targets_[fresh->reference_];
  if (FacePtr<ProxyObject> rival = place.Lock(); rival && rival != stale) return rival;

  place = fresh;
  if (const auto pending = pending_releases_.extract(fresh->reference_)) {
    fresh->remote_count_ = pending.mapped();
  }
  // While the message was on its way, an earlier proxy may have weakened the peer's hold and gone.
  fresh->may_be_weak_ = weakenings_ != message.weakenings;
  return nullptr;
}

}  // namespace Object::Remote
