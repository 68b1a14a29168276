#include "tcp_socket.h"

#include <algorithm>
#include <utility>

#include "zv/framework/blocker.h"
#include "zv/runtime/weak_ptr.h"

namespace Io::Net::Tcp {
namespace {

constexpr int kReadSize = 8192;
/// Windows copies all that one `send` is given, however large, into memory of its own.
constexpr std::size_t kLargestSend = 1 << 20;
/// How long a wait trusts the event alone.
constexpr std::uint32_t kLookMilliseconds = 1000;
/// How long after the peer's process has ended what it sent may still arrive. Under Wine the end is
/// signalled before the process's sockets close, and their last bytes follow. Where the connection
/// stays open, the system holds its last small writes back until this end has acknowledged the
/// earlier ones, which it may delay by up to 200 ms; they came within 50 ms, on a busy machine too.
constexpr std::uint32_t kLastBytesMilliseconds = 500;

WeakSingleton<Wsa> g_wsa;

/// After a call has failed: throws, unless it only could not go on without waiting.
void CheckWouldBlock() {
  if (WSAGetLastError() != WSAEWOULDBLOCK) throw Error::FromSocketError();
}

/// Not inheritable from the start: a process that the host starts meanwhile would otherwise keep
/// the port or the connection open.
SocketHandle NewSocket() {
  return SocketHandle(WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                                 WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT));
}

/// Calls `getsockname` or `getpeername`.
Address AskForAddress(decltype(&getsockname) function, SOCKET socket) {
  sockaddr_in native{};
  int size = sizeof(native);
  CheckResult(function(socket, reinterpret_cast<sockaddr*>(&native), &size));
  return {ntohl(native.sin_addr.s_addr), ntohs(native.sin_port)};
}

}  // namespace

FacePtr<Wsa> Wsa::Get() { return g_wsa.Get(); }

bool ProcessEnd::Wait() {
  // Through the framework, so that the thread can be interrupted meanwhile.
  const auto either = Object::CreateObject<Mt::MultiBlocker>();
  either->Add(FacePtr<Mt::Blocker>(this));
  return either->Wait();
}

std::optional<std::uint32_t> ProcessEnd::MillisecondsSinceEnd() const {
  if (WaitForSingleObject(process_.get(), 0) != WAIT_OBJECT_0) return std::nullopt;
  FILETIME now{};
  GetSystemTimeAsFileTime(&now);
  FILETIME created{};
  FILETIME exited{};
  FILETIME kernel{};
  FILETIME user{};
  constexpr std::uint32_t kLongAgo = 0xFFFFFFFF;
  if (!GetProcessTimes(process_.get(), &created, &exited, &kernel, &user)) return kLongAgo;
  const auto milliseconds = [](FILETIME time) {
    return static_cast<std::int64_t>(
        ULARGE_INTEGER{{time.dwLowDateTime, time.dwHighDateTime}}.QuadPart / 10000);
  };
  const std::int64_t since = milliseconds(now) - milliseconds(exited);
  // Wine may read the time of day more coarsely than it stamps the end; a clock set back further
  // counts as time that has passed.
  if (since < 0) return -since <= kLastBytesMilliseconds ? 0 : kLongAgo;
  return static_cast<std::uint32_t>(std::min<std::int64_t>(since, kLongAgo));
}

Wsa::Wsa() {
  if (const int result = WSAStartup(MAKEWORD(2, 0), &data_)) {
    throw Error::WithInternalLayer("WSAStartup() err(%d)", kTag, result);
  }
}

Wsa::~Wsa() {
  if (!Module::IsProcessExiting()) WSACleanup();
}

void CheckResult(int result) {
  if (result == SOCKET_ERROR) throw Error::FromSocketError();
}

int CallWithAddress(decltype(&bind) function, SOCKET socket, Address address) {
  sockaddr_in native{};
  native.sin_family = AF_INET;
  native.sin_port = htons(static_cast<u_short>(address.port));
  native.sin_addr.s_addr = htonl(address.ip);
  return function(socket, reinterpret_cast<const sockaddr*>(&native), sizeof(native));
}

BaseSocket::BaseSocket(SocketHandle accepted)
    : blocker_(
          Object::CreateObject<Mt::EventBasedBlocker>(Mt::EventBasedBlocker::kManualResetClassId)),
      socket_(accepted ? std::move(accepted) : NewSocket()) {
  if (!socket_) throw Error::FromSocketError();
  u_long non_blocking = 1;
  CheckResult(ioctlsocket(handle(), FIONBIO, &non_blocking));
  event_or_look_->Add(blocker_);
  event_or_look_->Add(look_);
}

void BaseSocket::EnableOption(int level, int option) const {
  const BOOL on = TRUE;
  CheckResult(setsockopt(handle(), level, option, reinterpret_cast<const char*>(&on), sizeof(on)));
}

long BaseSocket::WaitFor(long events, const Deadline& deadline) const {
  blocker_->Reset();
  const HANDLE event = blocker_->GetHandle();
  CheckResult(WSAEventSelect(handle(), event, events));
  const ScopeExit deselect([&] { WSAEventSelect(handle(), event, 0); });
  // The event alone is not enough under Wine: it announces the end of a connection once only, and
  // at times before a read can see that end, so the read that it wakes would block and wait again
  // for an announcement that never comes. A wait that the event leaves alone for a while therefore
  // asks the socket itself; a live call's event wakes it before that.
  // Once the peer's process has ended, its signal stays on, so the wait goes on without it, until
  // what the process sent has had time to arrive.
  bool process_ended = false;
  for (;;) {
    std::uint32_t milliseconds = std::min(kLookMilliseconds, deadline.MillisecondsLeft());
    if (process_ended) {
      const std::uint32_t left = MillisecondsUntilPeerGone().value_or(0);
      if (left == 0) {
        // What the peer sent before it ended can still be read, but nobody reads what is sent.
        if ((events & FD_READ) && IsReady(FD_READ)) break;
        throw Error::FromSocketError(WSAECONNRESET);
      }
      milliseconds = std::min(milliseconds, left);
    }
    Mt::MultiBlocker& waits =
        process_ended || !peer_process_ ? *event_or_look_ : *event_look_or_end_;
    look_->SetTimeout(milliseconds);
    waits.Wait();
    const FacePtr<Mt::Blocker> fired = waits.GetFired().front();
    if (IsSameObject(fired, blocker_)) break;
    deadline.Check();
    if (IsSameObject(fired, peer_process_)) {
      if ((events & FD_READ) && IsReady(FD_READ)) break;
      process_ended = true;
      continue;
    }
    // Sending again tells whether a peer that no longer reads has gone meanwhile.
    if ((events & FD_WRITE) || IsReady(events)) break;
  }

  WSANETWORKEVENTS occurred{};
  CheckResult(WSAEnumNetworkEvents(handle(), event, &occurred));
  for (int bit = FD_MAX_EVENTS; bit-- > 0;) {
    if ((occurred.lNetworkEvents & (1 << bit)) && occurred.iErrorCode[bit] != 0) {
      throw Error::FromSocketError(occurred.iErrorCode[bit]);
    }
  }
  return occurred.lNetworkEvents;
}

void BaseSocket::WatchProcess(KernelHandle process) {
  peer_process_ = Make<ProcessEnd>(std::move(process));
  event_look_or_end_ = Object::CreateObject<Mt::MultiBlocker>();
  event_look_or_end_->Add(blocker_);
  event_look_or_end_->Add(look_);
  event_look_or_end_->Add(peer_process_);
}

std::optional<std::uint32_t> BaseSocket::MillisecondsUntilPeerGone() const {
  if (!peer_process_) return std::nullopt;
  const std::optional<std::uint32_t> since = peer_process_->MillisecondsSinceEnd();
  if (!since) return std::nullopt;
  return kLastBytesMilliseconds - std::min(*since, kLastBytesMilliseconds);
}

bool BaseSocket::IsReady(long events) const {
  fd_set readable{};
  fd_set writable{};
  fd_set failed{};
  // Readable also once the stream has ended or been reset, which a read then reports.
  if (events & (FD_READ | FD_ACCEPT)) FD_SET(handle(), &readable);
  if (events & (FD_WRITE | FD_CONNECT)) FD_SET(handle(), &writable);
  if (events & FD_CONNECT) FD_SET(handle(), &failed);
  if (readable.fd_count + writable.fd_count == 0) return false;
  timeval now{};
  const int ready = select(0, &readable, &writable, &failed, &now);
  CheckResult(ready);
  if (FD_ISSET(handle(), &failed)) {
    int code = 0;
    int size = sizeof(code);
    CheckResult(getsockopt(handle(), SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&code), &size));
    if (code != 0) throw Error::FromSocketError(code);
  }
  return ready > 0;
}

// Without TCP_NODELAY, the second of two small writes waits for the peer's delayed acknowledgement.
SocketImpl::SocketImpl(SocketHandle accepted) : socket_(std::move(accepted)) {
  socket_.EnableOption(IPPROTO_TCP, TCP_NODELAY);
}

SocketImpl::SocketImpl(Address peer) : SocketImpl(SocketHandle()) {
  if (CallWithAddress(connect, socket_.handle(), peer) == SOCKET_ERROR) {
    CheckWouldBlock();
    socket_.WaitFor(FD_CONNECT);
  }
}

void SocketImpl::Write(const Binary& data) {
  // A reset connection is announced as FD_CLOSE and never becomes writable.
  long events = FD_WRITE | FD_CLOSE;
  for (std::size_t done = 0; done < data.size();) {
    deadline_.Check();
    const int sent = send(socket_.handle(), reinterpret_cast<const char*>(data.data() + done),
                          static_cast<int>(std::min(data.size() - done, kLargestSend)), 0);
    if (sent != SOCKET_ERROR) {
      done += sent;
      continue;
    }
    CheckWouldBlock();
    // A peer that has only stopped sending may still read, and would be announced again and again.
    if (socket_.WaitFor(events, deadline_) & FD_CLOSE) events = FD_WRITE;
  }
}

void SocketImpl::Terminate() { CheckResult(shutdown(socket_.handle(), SD_SEND)); }

Binary SocketImpl::Read() {
  deadline_.Check();
  char buffer[kReadSize];
  int received = 0;
  while ((received = recv(socket_.handle(), buffer, kReadSize, 0)) == SOCKET_ERROR) {
    CheckWouldBlock();
    socket_.WaitFor(FD_READ | FD_CLOSE, deadline_);
  }
  if (received == 0) ended_ = true;
  return Binary(buffer, received);
}

bool SocketImpl::HasPeerLeft(std::optional<std::uint8_t>& next) const {
  // The socket does not block, so a live one that has nothing to read says so. Wine may keep the
  // connection of a killed process open, so once the peer's process has ended, nothing to read
  // means gone, but only once what the process sent before has had time to arrive; until then,
  // this waits rather than guess. The time is taken before the peek, so that the end counts only
  // where nothing has arrived after it.
  for (;;) {
    const std::optional<std::uint32_t> left = socket_.MillisecondsUntilPeerGone();
    char byte = 0;
    const int peeked = recv(socket_.handle(), &byte, 1, MSG_PEEK);
    if (peeked == 0) return true;
    if (peeked != SOCKET_ERROR) {
      next = static_cast<std::uint8_t>(byte);
      return false;
    }
    if (WSAGetLastError() != WSAEWOULDBLOCK) return true;
    if (!left) return false;
    if (*left == 0) return true;
    Mt::SleepFor(*left);
  }
}

void SocketImpl::WatchPeerProcess(std::uint32_t process_id) {
  // Where the peer is on another machine, the number is that of another process here. This
  // process outlives its sockets.
  constexpr std::uint32_t kLoopbackNetwork = 127;
  if (GetPeerAddress().ip >> 24 != kLoopbackNetwork || process_id == GetCurrentProcessId()) return;
  // Not for a process that this one may not wait for, such as one of another user.
  KernelHandle process(
      OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, process_id));
  if (process) socket_.WatchProcess(std::move(process));
}

Address SocketImpl::GetLocalAddress() { return AskForAddress(getsockname, socket_.handle()); }

Address SocketImpl::GetPeerAddress() { return AskForAddress(getpeername, socket_.handle()); }

TimeLimit::TimeLimit(const FacePtr<Net::Socket>& socket, std::uint32_t milliseconds)
    : socket_(dynamic_cast<SocketImpl*>(socket.get())) {
  if (socket_) previous_ = std::exchange(socket_->deadline_, Deadline::After(milliseconds));
}

TimeLimit::~TimeLimit() {
  if (socket_) socket_->deadline_ = previous_;
}

}  // namespace Io::Net::Tcp
