#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <vector>

#include "channel_manager.h"
#include "message.h"
#include "proxy_manager.h"
#include "stub_manager.h"
#include "zv/framework/language.h"
#include "zv/remote/access_policy.h"

namespace Object::Remote {

/// This process's end of a connection, which all its threads and proxies for that peer share.
///
/// Finding and ending sides is in connected_side.cpp, sending requests in transact.cpp, and
/// serving them in dispatch.cpp.
class ConnectedSide : public Faces<BaseFace> {
 public:
  class Registry;

  /// The side for the port's name. One that exists keeps its own version and policy, and so does
  /// the one that follows it when its connection has ended, or none of its channels is still
  /// connected.
  static FacePtr<ConnectedSide> ConnectToServer(const FacePtr<ClientPort>& port,
                                                std::uint32_t version,
                                                const FacePtr<AccessPolicy>& policy);
  /// The side for the client of the server with that serial, if its policy allows a new one, with
  /// the channel bound to the calling thread. `Serve` or `EndServing` must follow. A server asks
  /// once the client's hello has been read and before it is answered, since the client counts on
  /// the channel from the answer on: it joins the side that is live then, whatever the other
  /// channels' threads notice later. A side whose last channel has ended, or none of whose channels
  /// is still connected, is never joined again: its client may be another process by now.
  static FacePtr<ConnectedSide> AcceptClient(std::uint64_t server, const BaseString& client_name,
                                             std::uint32_t version,
                                             const FacePtr<AccessPolicy>& policy,
                                             FacePtr<Channel> channel);
  /// The side whose request the calling thread is serving, or null.
  static FacePtr<ConnectedSide> FindCaller();

  /// Without a port it is an accepting side.
  ConnectedSide(FacePtr<Registry> registry, const FacePtr<ClientPort>& port, const BaseString& key,
                std::uint32_t version, FacePtr<AccessPolicy> policy);
  ~ConnectedSide();

  std::uint32_t serial() const { return serial_; }
  const FacePtr<AccessPolicy>& policy() const { return policy_; }
  ProxyManager& proxies() { return proxies_; }

  /// Answers the requests of the channel bound to the calling thread until `stopping`, or throws.
  /// When the client's last channel ends, everything exported to it is released.
  void Serve(const std::atomic<bool>& stopping);
  /// Takes the calling thread's channel out of the side; with the last one, the connection ends.
  void EndServing() noexcept;

  FacePtr<BaseFace> CreateRemote(const BaseString& class_id, const BaseString& interface_id);
  FacePtr<BaseFace> AcquireRemote(const IdString& reference);
  CallReadArchive CallRemote(const IdString& reference, std::uint32_t method,
                             const CallWriteArchive& arguments);
  /// Whether the object is alive. Always false under the first protocol version.
  bool SetWeakRemote(const IdString& reference, bool strong);
  /// A connecting side sends this at once, an accepting side with its next reply.
  void ReleaseRemote(const IdString& reference, std::uint32_t count) noexcept;

 private:
  /// Proxies that a reply hands back to their own process. Their releases must not overtake it.
  using Returned = std::vector<FacePtr<BaseFace>>;

  struct Request {
    std::uint32_t call_id;
    WriteArchive archive;
  };
  struct Reply {
    Message message;
    Returned returned;
  };
  struct Answer;

  bool IsConnecting() const { return side_flag_ == 0; }
  bool IsOwnId(std::uint64_t id) const { return id % 2 == side_flag_; }
  /// The face that a received reference stands for; null when a local object does not have it.
  ProxyManager::Import ObjectFromId(const IdString& reference, const Message& message,
                                    const ExportRecord* sent = nullptr);
  /// Once the last channel has gone: the peer has let go of all that it had of this side, and
  /// nothing of this side may reach the peer's next connection.
  void EndConnection() noexcept;

  Request StartRequest(MessageKind kind);
  Request StartRequest(MessageKind kind, const IdString& reference);
  /// Serves the peer's requests until the reply comes. Throws the error of an error reply.
  Reply Transact(const Request& request, ExportRecord* sent = nullptr);
  /// Resolves the references of a reply, then applies the release list that ends it.
  std::deque<ArchivedReference> Complete(Reply& reply, const std::vector<IdString>& references = {},
                                         const ExportRecord* sent = nullptr);

  Binary HandleRequest(const Binary& bytes, std::uint64_t weakenings);
  Binary HandleNestedRequest(Message& request, Returned& returned);
  /// The reply, or the error reply.
  Binary Dispatch(Message& request, Returned& returned);
  void DispatchKind(Message& request, Answer& answer);
  void DispatchCreate(Message& request, Answer& answer);
  void DispatchCall(Message& request, Answer& answer);
  void Deliver(ExportRecord& exports, Answer& answer);
  void CheckUse(const FacePtr<BaseFace>& object, const BaseString& interface_id);

  const FacePtr<Registry> registry_;
  const std::uint32_t serial_;
  /// The lowest bit of the side's object ids and call ids: 0 when connecting, 1 when accepting.
  const std::uint32_t side_flag_;
  const BaseString key_;
  const std::uint32_t version_;
  const FacePtr<AccessPolicy> policy_;
  const FacePtr<Nls::Language::Creator> languages_;
  const FacePtr<ChannelManager> channels_;
  ProxyManager proxies_;
  StubManager stubs_;
  std::atomic<std::uint32_t> next_call_id_;
};

}  // namespace Object::Remote
