#include "connected_side.h"

#include <utility>
#include <vector>

#include "zv/remote/client.h"
#include "zv/remote/server.h"
#include "zv/runtime/scope_guards.h"
#include "zv/runtime/weak_containers.h"

namespace Object::Remote {

/// The sides of the process. It lives as long as any of them.
class ConnectedSide::Registry : public Faces<BaseFace> {
 public:
  /// The serial of the server, 0 for a connecting side, and the side's key. A client's name alone
  /// does not tell which server it came to.
  using Key = std::pair<std::uint64_t, BaseString>;

  /// A side whose connection has ended is replaced, with the choices of whoever still holds it.
  FacePtr<ConnectedSide> Connect(const Key& key, const FacePtr<ClientPort>& port,
                                 std::uint32_t version, FacePtr<AccessPolicy> policy) {
    FacePtr<ConnectedSide> ended;  // Released after the lock, as it may be the last reference.
    const std::lock_guard lock(mutex_);
    if (FacePtr<ConnectedSide> side = sides_.Find(key)) {
      if (!side->channels_->IsClosed()) return side;
      version = side->version_;
      policy = side->policy_;
      ended = std::move(side);
    }
    return Register(key, port, version, policy);
  }

  /// Binds the channel in the open side for the key, or else, when `may_create`, in a new side.
  /// `ended` is the side that was found to have ended; it is ended after the lock.
  FacePtr<ConnectedSide> Accept(const Key& key, FacePtr<Channel>& channel, bool may_create,
                                std::uint32_t version, const FacePtr<AccessPolicy>& policy,
                                FacePtr<ConnectedSide>& ended) {
    for (FacePtr<ConnectedSide> side = Find(key);;) {
      // Outside the lock: joining asks the transport about the side's other channels, and the
      // last reference to one of them may go with the answer.
      if (side && side->channels_->BindThreadChannel(channel)) return side;
      const std::lock_guard lock(mutex_);
      if (FacePtr<ConnectedSide> current = sides_.Find(key); current != side) {
        side = std::move(current);  // Another client thread has replaced it meanwhile.
        continue;
      }
      ended = std::move(side);
      if (!may_create) return nullptr;
      // Nobody else has its channels yet, so binding asks nothing.
      FacePtr<ConnectedSide> created = Register(key, nullptr, version, policy);
      created->channels_->BindThreadChannel(std::move(channel));
      return created;
    }
  }

  FacePtr<ConnectedSide> FindByChannelManager(const FacePtr<ChannelManager>& manager) {
    for (const FacePtr<ConnectedSide>& side : sides_.GetAll()) {
      if (side->channels_ == manager) return side;
    }
    return nullptr;
  }

 private:
  FacePtr<ConnectedSide> Find(const Key& key) {
    const std::lock_guard lock(mutex_);
    return sides_.Find(key);
  }

  FacePtr<ConnectedSide> Register(const Key& key, const FacePtr<ClientPort>& port,
                                  std::uint32_t version, const FacePtr<AccessPolicy>& policy) {
    auto side = Make<ConnectedSide>(FacePtr(this), port, key.second, version, policy);
    sides_.Set(key, side);
    return side;
  }

  CriticalSection mutex_;  // Makes finding and creating one step.
  WeakMap<Key, ConnectedSide> sides_;
};

namespace {

WeakSingleton<ConnectedSide::Registry> g_registry;
constinit std::atomic<std::uint32_t> g_last_serial = 0;

bool IsKnownVersion(std::uint32_t version) {
  return version >= kFirstProtocolVersion && version <= kProtocolVersion;
}

}  // namespace

FacePtr<ConnectedSide> ConnectedSide::ConnectToServer(const FacePtr<ClientPort>& port,
                                                      std::uint32_t version,
                                                      const FacePtr<AccessPolicy>& policy) {
  if (!IsKnownVersion(version)) {
    throw Error::WithInternalLayer("bad-rem-proto-req(%d)", kErrorTag, version);
  }
  const Registry::Key key(0, BaseString::JoinWithBar(kServerHead, port->GetName()));
  const FacePtr<Registry> registry = g_registry.Get();
  FacePtr<ConnectedSide> side = registry->Connect(key, port, version, policy);
  // Its threads may not have noticed yet that the server has gone, or been replaced.
  if (!side->channels_->CloseIfGone()) return side;
  side->EndConnection();
  return registry->Connect(key, port, version, policy);
}

FacePtr<ConnectedSide> ConnectedSide::AcceptClient(std::uint64_t server,
                                                   const BaseString& client_name,
                                                   std::uint32_t version,
                                                   const FacePtr<AccessPolicy>& policy,
                                                   FacePtr<Channel> channel) {
  if (!IsKnownVersion(version)) {
    throw Error::WithInternalLayer("bad-client-proto:(%d, %d)", kErrorTag, version,
                                   kFirstProtocolVersion);
  }
  const Registry::Key key(server, BaseString::JoinWithBar(kClientHead, client_name));
  const FacePtr<Registry> registry = g_registry.Get();
  for (bool allowed = !policy;; allowed = true) {
    FacePtr<ConnectedSide> ended;
    FacePtr<ConnectedSide> side = registry->Accept(key, channel, allowed, version, policy, ended);
    if (ended) ended->EndConnection();
    if (side) return side;
    // Outside the registry's lock: the policy may take its time, or make connections of its own.
    if (!policy->AllowConnect(key.second)) throw Error::WithLayer(ErrorCode::kAccessRefused);
  }
}

FacePtr<ConnectedSide> ConnectedSide::FindCaller() {
  const FacePtr<ChannelManager> caller = ChannelManager::GetCaller();
  return caller ? g_registry.Get()->FindByChannelManager(caller) : nullptr;
}

ConnectedSide::ConnectedSide(FacePtr<Registry> registry, const FacePtr<ClientPort>& port,
                             const BaseString& key, std::uint32_t version,
                             FacePtr<AccessPolicy> policy)
    : registry_(std::move(registry)),
      serial_(++g_last_serial),
      side_flag_(port ? 0 : 1),
      key_(key),
      version_(version),
      policy_(std::move(policy)),
      languages_(CreateObject<Nls::Language::Creator>()),
      channels_(Make<ChannelManager>(port)),
      stubs_(serial_, side_flag_),
      next_call_id_(side_flag_) {}

ConnectedSide::~ConnectedSide() = default;

void ConnectedSide::Serve(const std::atomic<bool>& stopping) {
  const ScopeExit end_serving([this] { EndServing(); });
  const FacePtr<ChannelObject> bound = channels_->GetThreadChannel(version_);
  for (std::uint64_t weakenings = 0; !stopping;) {
    const Binary reply = HandleRequest(bound->Receive(), weakenings);
    weakenings = proxies_.weakenings();
    bound->Send(reply);
  }
}

void ConnectedSide::EndServing() noexcept {
  // First, so that the objects' destructors cannot call a client that no longer listens.
  channels_->DropThreadChannel();
  if (channels_->IsClosed()) EndConnection();
}

void ConnectedSide::EndConnection() noexcept {
  // Each thread that sees the end may come here; the objects go with the first one's result.
  const StubManager::Table released = stubs_.Clear();
  proxies_.TakePendingReleases();
}

ProxyManager::Import ConnectedSide::ObjectFromId(const IdString& reference, const Message& message,
                                                 const ExportRecord* sent) {
  if (reference.id == 0) return {};

  ProxyManager::Import found{stubs_.FindObject(reference.id), nullptr};
  // The release of an object that comes straight back can arrive first, in another thread's reply.
  if (!found.object && sent && IsOwnId(reference.id) && sent->objects().contains(reference.id)) {
    found.object = sent->objects().at(reference.id);
  }
  if (!found.object) found = proxies_.FindOrCreate(reference, message, *this);

  if (reference.text != BaseFace::kId) {
    found.object = FacePtr<BaseFace>::Adopt(found.object->QueryInterface(reference.text.c_str()));
  }
  return found;
}

}  // namespace Object::Remote
