#pragma once

#include <winsock2.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "deadline.h"
#include "zv/net/tcp.h"
#include "zv/runtime/impl.h"
#include "zv/runtime/unique_handle.h"

namespace Io::Net::Tcp {

inline constexpr char kTag[] = "tcp";

/// Keeps Winsock started.
class Wsa : public Faces<BaseFace> {
 public:
  static FacePtr<Wsa> Get();

  Wsa();
  ~Wsa();

 private:
  WSADATA data_{};
};

using SocketHandle = UniqueHandle<SOCKET, closesocket>;

/// Throws the socket error when a Winsock function has returned `SOCKET_ERROR`.
void CheckResult(int result);

/// Calls `connect` or `bind`.
int CallWithAddress(decltype(&bind) function, SOCKET socket, Address address);

/// Fires once a process has ended. A `Mt::MultiBlocker` can wait for it beside other blockers.
class ProcessEnd : public Faces<Mt::Blocker, Win32::BlockerInfo> {
 public:
  explicit ProcessEnd(KernelHandle process) : process_(std::move(process)) {}

  bool Wait() override;
  void* GetHandle() override { return process_.get(); }
  bool OnSignaled() override { return true; }

  /// How long ago the process ended; nothing while it runs. `process` must allow waiting and asking
  /// for its times.
  std::optional<std::uint32_t> MillisecondsSinceEnd() const;

 private:
  const KernelHandle process_;
};

/// A non-blocking socket, and the event on which it waits.
class BaseSocket {
 public:
  /// Takes over an accepted socket, or else makes a new one.
  explicit BaseSocket(SocketHandle accepted = {});

  SOCKET handle() const { return socket_.get(); }
  void EnableOption(int level, int option) const;
  /// Waits for any of the `FD_` events, or until the socket itself shows that it can go on with
  /// what they announce, and returns the events that occurred. Throws their error.
  long WaitFor(long events, const Deadline& deadline = {}) const;

  /// From now on the connection counts as ended once `process` has ended, what it sent before has
  /// had time to arrive, and nothing is left to read: a wait then throws a reset. To be called
  /// before another thread uses the socket.
  void WatchProcess(KernelHandle process);
  /// Once the process that `WatchProcess` was given has ended: how long what it sent before may
  /// still take to arrive. Nothing while it runs, or where none is watched.
  std::optional<std::uint32_t> MillisecondsUntilPeerGone() const;

 private:
  /// Without waiting: whether the socket can go on with what `events` announce.
  bool IsReady(long events) const;

  const FacePtr<Wsa> wsa_ = Wsa::Get();
  // Before the socket, so that it outlives it.
  const FacePtr<Mt::EventBasedBlocker> blocker_;
  /// Ends each wait on the event in time to look at the socket again.
  const FacePtr<Mt::TimeBasedBlocker> look_ = Object::CreateObject<Mt::TimeBasedBlocker>();
  const FacePtr<Mt::MultiBlocker> event_or_look_ = Object::CreateObject<Mt::MultiBlocker>();
  FacePtr<ProcessEnd> peer_process_;  // Null unless one is watched.
  /// The event, the look and the end of the watched process.
  FacePtr<Mt::MultiBlocker> event_look_or_end_;
  SocketHandle socket_;
};

class SocketImpl : public Faces<Socket, Source> {
 public:
  explicit SocketImpl(SocketHandle accepted);
  /// Connects to `peer`.
  explicit SocketImpl(Address peer);

  void Write(const Binary& data) override;
  void Terminate() override;
  bool IsEnd() override { return ended_; }
  Binary Read() override;
  Address GetLocalAddress() override;
  Address GetPeerAddress() override;

  /// Whether the peer has closed or reset the connection, with nothing left to read before that.
  /// Otherwise `next` is the next byte to read, if one has arrived. Any thread may ask, also while
  /// another one reads. It waits only where the peer's process has ended and what it sent may still
  /// be on its way, until it has had time to arrive.
  bool HasPeerLeft(std::optional<std::uint8_t>& next) const;

  /// Takes the end of the process `process_id`, which the peer says that it runs in, for the end
  /// of the connection, if the peer is on this machine. To be called before another thread uses
  /// the socket.
  void WatchPeerProcess(std::uint32_t process_id);

 private:
  friend class TimeLimit;

  BaseSocket socket_;
  Deadline deadline_;
  bool ended_ = false;
};

/// While it lives, reading and writing the socket fail once the time is up. It has no effect on a
/// socket of another class.
class [[nodiscard]] TimeLimit {
 public:
  TimeLimit(const FacePtr<Net::Socket>& socket, std::uint32_t milliseconds);
  TimeLimit(const TimeLimit&) = delete;
  TimeLimit& operator=(const TimeLimit&) = delete;
  ~TimeLimit();

 private:
  const FacePtr<SocketImpl> socket_;
  Deadline previous_;
};

}  // namespace Io::Net::Tcp
