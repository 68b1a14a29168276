#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <optional>

#include "caller_watch_dog.h"
#include "zv/remote/transport.h"
#include "zv/runtime/weak_ptr.h"

namespace Object::Remote {

class ChannelManager;
class ThreadContext;

/// One thread's channel to one peer. Only that thread uses it.
class ChannelObject : public Faces<BaseFace> {
 public:
  ChannelObject(FacePtr<Channel> channel, const FacePtr<ChannelManager>& manager);

  // Both are interruption points. A failure of either closes the channel, since nobody knows where
  // in which message the peer now is; the requests further up the stack then get the same error.
  void Send(const Binary& message);
  Binary Receive();

  /// Inside a handler: closes the channel because of the exception being handled.
  void Abandon();
  /// Ends the channel on its own thread. It counts as gone once the transport's end has closed.
  void Close() noexcept;
  /// When its thread ends: takes the channel out of its manager, unless the peer may have no
  /// other.
  void UnbindFromEndedThread();
  /// Whether the peer is still there, as far as the transport can tell. Any thread may ask.
  bool IsConnected() const;
  /// Whether a message has arrived on it. Any thread may ask.
  bool HasReceived() const { return has_received_; }
  /// Starts it on first use. Null when the transport offers no watch object.
  FacePtr<CallerWatchDog> GetWatchDog();

 private:
  template <class Action>
  void Use(Action action);

  /// Null once closed. Only its own thread changes it, under the lock; other threads read it there.
  FacePtr<Channel> channel_;
  /// Null when the transport cannot tell. Valid while the channel is held.
  ChannelLiveness* const liveness_;
  /// Guards the channel against other threads: closing waits for an answer about its peer, so that
  /// it never counts as gone while its end is still open.
  mutable CriticalSection mutex_;
  std::atomic<bool> has_received_ = false;
  std::optional<Error> failure_;  // In place of the channel.
  const WeakPtr<ChannelManager> manager_;
  FacePtr<CallerWatchDog> watch_dog_;
  Mt::ScopedThread watch_dog_thread_;
};

/// While it lasts, the thread is known to serve a request of the manager's peer, and is interrupted
/// if the calling thread ends. No interruption of the request outlasts it.
class [[nodiscard]] WatchDogTicket {
 public:
  explicit WatchDogTicket(const FacePtr<ChannelManager>& manager);
  WatchDogTicket(const WatchDogTicket&) = delete;
  WatchDogTicket& operator=(const WatchDogTicket&) = delete;
  ~WatchDogTicket();

 private:
  const FacePtr<ThreadContext> context_;
  FacePtr<CallerWatchDog> watch_dog_;
};

/// What a proxy meets once its connection has ended, instead of the peer's next connection.
Error ConnectionClosed();

/// The channels of one connected side: one for each thread, so that no two threads' messages mix.
///
/// The connection ends with its last channel, since the peer then lets go of everything that this
/// side gave it. It has also ended when none of its channels is connected any more, though their
/// threads have not noticed yet: the peer may be another process by now. A new channel therefore
/// joins only while another one is still connected, which a client asks after the new one's hello,
/// and a server before it answers that hello. Once the connection has ended the manager takes no
/// channel again.
///
/// A channel is closed before it leaves the manager, so that whenever one end stops counting on a
/// channel, the other can tell that it has gone. Only the channel of a thread that has ended leaves
/// first, as the peer keeps another.
class ChannelManager : public Faces<BaseFace> {
 public:
  /// An accepting side has no port: it would keep listening after its server has stopped.
  explicit ChannelManager(FacePtr<ClientPort> port) : port_(std::move(port)) {}

  /// The manager whose request the calling thread is serving, or null.
  static FacePtr<ChannelManager> GetCaller();

  /// The calling thread's channel, which is connected if it has none. A thread's channel goes
  /// when the thread ends, unless it is the last: closing that makes the peer release all objects.
  /// So is one that the peer may not have taken up yet.
  FacePtr<ChannelObject> GetThreadChannel(std::uint32_t version);
  /// Makes an accepted channel the calling thread's, until that ends. False once closed.
  bool BindThreadChannel(FacePtr<Channel> channel);
  /// The connection ends with the last channel.
  void DropThreadChannel();
  /// Drops the calling thread's channel unless it is the last that the peer has surely taken up.
  void DropEndedThreadChannel();
  bool IsClosed();
  /// Ends the connection if it has channels and none of them is connected. True once closed.
  bool CloseIfGone();

 private:
  struct Entry {
    FacePtr<Mt::Thread> thread;  // Keeps the key from being used again.
    FacePtr<ChannelObject> channel;
  };
  using Table = std::map<const void*, Entry>;

  FacePtr<ChannelObject> Find(const void* key);
  /// Closes the thread's channel, then takes it out.
  void Drop(const void* key, ChannelObject& leaving);
  /// Enters the channel for the calling thread, in its context too. Null once closed.
  FacePtr<ChannelObject> Store(FacePtr<Channel> channel);
  /// False once closed. Otherwise true while the manager has no channel of a thread other than
  /// `joining` (it is new), or one of them is connected; if none is, the connection ends here.
  bool GoesOn(const void* joining);

  CriticalSection mutex_;     // Guards everything below.
  FacePtr<ClientPort> port_;  // Let go when closed, so that a new side gets a port of its own.
  Table by_thread_;
  std::uint64_t stores_ = 0;
  bool closed_ = false;
};

}  // namespace Object::Remote
