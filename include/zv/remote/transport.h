#pragma once

// What carries the messages of remote objects. A transport is a dynamic factory whose head is its
// protocol, and which makes a `ClientPort` or a `ServerPort` from a port name: "protocol|address".

#include <cstdint>

#include "zv/framework/blocker.h"
#include "zv/runtime/base_string.h"
#include "zv/runtime/binary.h"

namespace Object::Remote {

/// The protocol versions. The second adds call ids and weak references.
inline constexpr std::uint32_t kFirstProtocolVersion = 1;
inline constexpr std::uint32_t kProtocolVersion = 2;

struct Port : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Object::Remote::Port";
};

/// One connection, used by one thread at each end. It closes with its last reference, and is not
/// used again once `Send` or `Receive` has thrown. Their waits can be interrupted.
struct Channel : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Object::Remote::Channel";

  /// Fires once the thread at the other end has ended or closed the channel; null when the
  /// transport cannot tell. It is waited for on another thread, and may outlive the channel.
  virtual FacePtr<Mt::Blocker> GetWatchObject() = 0;
  /// Writes one whole message.
  virtual void Send(const Binary& message) = 0;
  /// Waits for the next whole message, exactly as the peer sent it.
  virtual void Receive(Binary& message) = 0;
  /// The port that made or accepted the channel.
  virtual FacePtr<Port> GetPort() = 0;
};

/// Offered beside `Channel` by a transport that can tell, without sending or receiving anything,
/// that the peer has gone. A channel without it counts as connected.
struct ChannelLiveness : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Object::Remote::ChannelLiveness";

  /// False once the peer has closed its end or has ended, and the channel holds nothing more that
  /// the peer sent. Any thread may ask, also while the channel's own thread waits in `Receive`, and
  /// the answer does not disturb that wait. It may wait a moment where the peer has just ended and
  /// what it sent could still be on its way.
  virtual bool IsConnected() = 0;
};

/// The way to one server. Any number of threads may use it.
struct ClientPort : Port {
  using Base = Port;
  static constexpr wchar_t kId[] = L"IID_Object::Remote::ClientPort";

  /// Opens a channel for the calling thread, and tells the server the protocol version.
  virtual FacePtr<Channel> Connect(std::uint32_t version) = 0;
  /// Names the server. Ports of one name share their objects and their channels.
  virtual BaseString GetName() = 0;
};

/// Listens from its creation until its last release. For one thread at a time.
struct ServerPort : Port {
  using Base = Port;
  static constexpr wchar_t kId[] = L"IID_Object::Remote::ServerPort";

  /// Waits for a client that completes the transport's hello; the calling thread then serves it.
  /// All channels of one client have the same `client_name`. `version` is what the client asked
  /// for, unchecked. Throws only when the thread is interrupted or the port fails.
  virtual void Accept(FacePtr<Channel>& channel, BaseString& client_name,
                      std::uint32_t& version) = 0;
};

/// Settles where a server's connection belongs, between its client's hello and the answer to it.
struct Admission : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Object::Remote::Admission";

  /// Called on the thread that is to serve the channel, once the client's hello has been read and
  /// before it is answered: the client counts on the channel from the answer on. `client_name` and
  /// `version` are what `ServerPort::Accept` gives.
  virtual void Admit(const FacePtr<Channel>& channel, const BaseString& client_name,
                     std::uint32_t version) = 0;
};

/// A connection that a server port has taken, whose hello is still to come.
struct ArrivedClient : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Object::Remote::ArrivedClient";

  /// Runs the transport's hello, within its time limit, and admits the channel between the
  /// client's hello and the answer. It is called on the thread that took the connection, which
  /// then serves the channel. Throws when the hello fails, also after the admission; the
  /// connection is then closed with the last reference.
  virtual void Greet(const FacePtr<Admission>& admission) = 0;
};

/// A face of the library's own server ports. They hand out each connection as it comes, and leave
/// its hello to the thread that will serve it, so that no peer holds up the next.
struct EarlyAccept : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Object::Remote::EarlyAccept";

  /// Waits for the next connection. Throws only when the thread is interrupted or the port fails.
  virtual FacePtr<ArrivedClient> AcceptConnection() = 0;
};

}  // namespace Object::Remote
