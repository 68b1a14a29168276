#include "channel_manager.h"

#include <algorithm>
#include <utility>
#include <vector>

#include "zv/remote/proxy_stub.h"
#include "zv/runtime/scope_guards.h"
#include "zv/runtime/weak_containers.h"

namespace Object::Remote {
namespace {

constexpr wchar_t kContextName[] = L"Object::Remote::CHANNEL_MANAGER_CONTEXT";

/// For a thread that has no channel to a client. Only the client can open one.
Error NoChannel() { return Error::WithInternalLayer("Cast<%s>", kErrorTag, ClientPort::kId); }

const void* CurrentThreadKey() { return IdentityOf(Mt::CurrentThread::Get()->GetThread()); }

}  // namespace

Error ConnectionClosed() { return Error::WithInternalLayer("conn-closed", kErrorTag); }

/// What a thread knows of the peers that it serves. Only that thread uses it.
class ThreadContext : public Faces<Mt::CurrentThread::Notification> {
 public:
  static FacePtr<ThreadContext> Get() {
    const BaseString name = kContextName;
    const Value value = GetCurrentThreadValue(name).ConvertTo(Value::Type::kObject, false);
    const auto stored = Cast<Notification>(value.GetFace(), kErrorTag);
    if (auto* const context = dynamic_cast<ThreadContext*>(stored.get())) return FacePtr(context);

    auto context = Make<ThreadContext>();
    SetCurrentThreadValue(name, Value(context));
    return context;
  }

  void OnThreadAttach() override {}
  void OnThreadEnd() override {
    for (const FacePtr<ChannelObject>& channel : bound_channels.GetAll()) {
      channel->UnbindFromEndedThread();
    }
  }

  /// The innermost last.
  std::vector<FacePtr<ChannelManager>> callers;
  /// The thread's channels, accepted or connected.
  WeakMap<const ChannelManager*, ChannelObject> bound_channels;
};

ChannelObject::ChannelObject(FacePtr<Channel> channel, const FacePtr<ChannelManager>& manager)
    : channel_(std::move(channel)),
      liveness_(Query<ChannelLiveness>(channel_).get()),
      manager_(manager) {}

template <class Action>
void ChannelObject::Use(Action action) {
  if (failure_) throw Error(*failure_);
  if (!channel_) throw ConnectionClosed();
  try {
    // A peer that always has the next message ready would never let the transport wait.
    Mt::CurrentThread::Get()->CheckInterrupt();
    action(*channel_);
  } catch (...) {
    Abandon();
    throw;
  }
}

void ChannelObject::Send(const Binary& message) {
  Use([&](Channel& channel) { channel.Send(message); });
}

Binary ChannelObject::Receive() {
  Binary message;
  Use([&](Channel& channel) { channel.Receive(message); });
  has_received_ = true;
  return message;
}

void ChannelObject::Abandon() {
  if (failure_) return;
  failure_ = Error::FromCurrentException();
  // Dropping closes it first; so does this, should the manager have gone.
  if (const FacePtr<ChannelManager> manager = manager_.Lock()) manager->DropThreadChannel();
  Close();
}

void ChannelObject::Close() noexcept {
  const std::lock_guard lock(mutex_);
  channel_ = nullptr;
}

void ChannelObject::UnbindFromEndedThread() {
  if (const FacePtr<ChannelManager> manager = manager_.Lock()) manager->DropEndedThreadChannel();
}

bool ChannelObject::IsConnected() const {
  const std::lock_guard lock(mutex_);
  return channel_ && (!liveness_ || liveness_->IsConnected());
}

FacePtr<CallerWatchDog> ChannelObject::GetWatchDog() {
  if (failure_) throw Error(*failure_);
  if (!channel_) throw ConnectionClosed();
  if (watch_dog_thread_) return watch_dog_;
  if (FacePtr<Mt::Blocker> watch_object = channel_->GetWatchObject()) {
    watch_dog_ = Make<CallerWatchDog>(std::move(watch_object));
    watch_dog_thread_ = Mt::ScopedThread(watch_dog_);
  }
  return watch_dog_;
}

WatchDogTicket::WatchDogTicket(const FacePtr<ChannelManager>& manager)
    : context_(ThreadContext::Get()) {
  const FacePtr<ChannelObject> channel = context_->bound_channels.Find(manager.get());
  if (!channel) throw NoChannel();
  watch_dog_ = channel->GetWatchDog();
  context_->callers.push_back(manager);
  if (watch_dog_) watch_dog_->Arm();
}

WatchDogTicket::~WatchDogTicket() {
  if (watch_dog_) watch_dog_->Disarm();
  context_->callers.pop_back();
  Mt::CurrentThread::Get()->ClearInterrupt();
}

FacePtr<ChannelManager> ChannelManager::GetCaller() {
  const FacePtr<ThreadContext> context = ThreadContext::Get();
  return context->callers.empty() ? nullptr : context->callers.back();
}

FacePtr<ChannelObject> ChannelManager::GetThreadChannel(std::uint32_t version) {
  const void* const key = CurrentThreadKey();
  FacePtr<ClientPort> port;
  {
    const std::lock_guard lock(mutex_);
    if (closed_) throw ConnectionClosed();
    const auto found = by_thread_.find(key);
    if (found != by_thread_.end()) return found->second.channel;
    port = port_;
  }
  if (!port) {
    // An accepting side's thread that had a channel to the client has lost it, and with it the
    // connection; the side may wait a little longer for the client's next channel.
    if (ThreadContext::Get()->bound_channels.Find(this)) throw ConnectionClosed();
    throw NoChannel();
  }
  FacePtr<ChannelObject> stored = Store(port->Connect(version));
  // The connection has ended meanwhile, or had already when this one greeted its peer. It closes
  // unused.
  if (!stored) throw ConnectionClosed();
  return stored;
}

bool ChannelManager::BindThreadChannel(FacePtr<Channel> channel) {
  return Store(std::move(channel)) != nullptr;
}

void ChannelManager::DropThreadChannel() {
  const void* const key = CurrentThreadKey();
  if (const FacePtr<ChannelObject> leaving = Find(key)) Drop(key, *leaving);
}

void ChannelManager::DropEndedThreadChannel() {
  const void* const key = CurrentThreadKey();
  Table::node_type dropped;
  {
    const std::lock_guard lock(mutex_);
    // Only a channel on which the peer has spoken is surely one that it has taken up. Without one,
    // the peer could see its last channel close before it takes up the next.
    const bool peer_keeps_another = std::ranges::any_of(by_thread_, [&](const auto& found) {
      return found.first != key && found.second.channel->HasReceived();
    });
    // Taken out with the decision, so that no other thread that ends counts on it meanwhile. It may
    // close after it has left: the side keeps the channel that the peer has taken up.
    if (peer_keeps_another) dropped = by_thread_.extract(key);
  }
  if (dropped) dropped.mapped().channel->Close();
}

FacePtr<ChannelObject> ChannelManager::Find(const void* key) {
  const std::lock_guard lock(mutex_);
  const auto found = by_thread_.find(key);
  return found == by_thread_.end() ? nullptr : found->second.channel;
}

void ChannelManager::Drop(const void* key, ChannelObject& leaving) {
  // Outside the lock: closing is a call into the transport.
  leaving.Close();
  Table::node_type dropped;
  FacePtr<ClientPort> port;
  const std::lock_guard lock(mutex_);
  dropped = by_thread_.extract(key);
  if (dropped && by_thread_.empty()) {
    closed_ = true;
    port = std::move(port_);
  }
}

bool ChannelManager::IsClosed() {
  const std::lock_guard lock(mutex_);
  return closed_;
}

bool ChannelManager::CloseIfGone() { return !GoesOn(nullptr); }

FacePtr<ChannelObject> ChannelManager::Store(FacePtr<Channel> channel) {
  const FacePtr<ThreadContext> context = ThreadContext::Get();
  auto stored = Make<ChannelObject>(std::move(channel), FacePtr(this));
  Entry entry{Mt::CurrentThread::Get()->GetThread(), stored};
  const void* const key = IdentityOf(entry.thread);
  if (!GoesOn(key)) return nullptr;
  {
    const std::lock_guard lock(mutex_);
    if (closed_) return nullptr;
    std::swap(by_thread_[key], entry);
    ++stores_;
  }
  context->bound_channels.Set(this, stored);
  return stored;
}

bool ChannelManager::GoesOn(const void* joining) {
  for (;;) {
    // Asked outside the lock: each answer is a call into the transport, and the last reference to
    // a channel may go with it.
    std::vector<FacePtr<ChannelObject>> others;
    std::uint64_t stores = 0;
    {
      const std::lock_guard lock(mutex_);
      if (closed_) return false;
      for (const auto& [key, entry] : by_thread_) {
        if (key != joining) others.push_back(entry.channel);
      }
      if (others.empty()) return true;
      stores = stores_;
    }
    const bool connected = std::ranges::any_of(
        others, [](const FacePtr<ChannelObject>& channel) { return channel->IsConnected(); });
    others.clear();

    FacePtr<ClientPort> port;
    const std::lock_guard lock(mutex_);
    if (closed_) return false;
    if (stores != stores_) continue;  // The channel added meanwhile may be connected.
    if (!connected) {
      closed_ = true;
      port = std::move(port_);
    }
    return connected;
  }
}

}  // namespace Object::Remote
