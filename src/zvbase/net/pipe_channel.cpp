#include "pipe_channel.h"

#include <algorithm>
#include <iterator>
#include <limits>
#include <utility>

#include "ports.h"
#include "transport_security.h"
#include "zv/framework/object_manager.h"
#include "zv/system/session.h"

namespace Win32::RpNpipe {
namespace {

namespace Net = Io::Net;

constexpr std::uint32_t kNoSession = 0xFFFFFFFF;

/// Comes before every payload.
struct FrameHeader {
  bool HasDesktopName() const {
    return desktop[0] && std::find(desktop, std::end(desktop), L'\0') != std::end(desktop);
  }

  std::uint32_t length = 0;
  /// Set when the connecting thread's desktop is another than at its last message.
  wchar_t desktop[MAX_PATH] = {};
};
static_assert(sizeof(FrameHeader) == 524);

/// Null when no module offers sessions.
FacePtr<System::Session> FindSession(const Value& id) {
  using Creator = System::Session::Creator;
  if (!GetObjectManager()->HasClass(Creator::kClassId)) return nullptr;
  return Object::CreateObject<Creator>()->Create(id);
}

/// Creates `mutex` if it is missing. Returns its handle for the hello then, and otherwise 0.
std::uint64_t CreateIfMissing(FacePtr<Mutex>& mutex, bool owned) {
  if (mutex) return 0;
  mutex = Net::CreateMutexObject({}, owned, Net::TransportSecurity().attributes());
  return reinterpret_cast<std::uintptr_t>(mutex->GetHandle());
}

/// Null for 0, and when the handle cannot be duplicated.
FacePtr<Mutex> DuplicateMutex(HANDLE process, std::uint64_t handle) {
  const auto creator = Object::CreateObject<Mutex::Creator>();
  HANDLE copy = nullptr;
  if (handle == 0 ||
      !DuplicateHandle(process, reinterpret_cast<HANDLE>(handle), GetCurrentProcess(), &copy, 0,
                       FALSE, DUPLICATE_SAME_ACCESS)) {
    return nullptr;
  }
  return creator->Wrap(copy);
}

}  // namespace

void DesktopSwitch::SwitchTo(const wchar_t* name) {
  Restore();
  UniqueHandle<HDESK, CloseDesktop> desktop(OpenDesktopW(name, 0, FALSE, GENERIC_ALL));
  const HDESK previous = GetThreadDesktop(GetCurrentThreadId());
  if (!desktop || !SetThreadDesktop(desktop.get())) return;
  current_ = std::move(desktop);
  previous_ = previous;
}

void DesktopSwitch::Restore() {
  if (previous_) SetThreadDesktop(std::exchange(previous_, nullptr));
  current_ = {};
}

Channel::Channel(FacePtr<Object::Remote::Port> port, KernelHandle pipe, Role role)
    : port_(std::move(port)), stream_(std::move(pipe)), role_(role) {}

Channel::~Channel() {
  if (Module::IsProcessExiting()) return;
  IgnoreFailure([this] {
    // Neither can be done for another thread. Its mutex becomes free when it ends.
    if (!IsSameObject(thread_, Mt::CurrentThread::Get()->GetThread())) return;
    desktop_.Restore();
    if (own_mutex_) own_mutex_->Unlock();
  });
}

void Channel::GreetServer(std::uint32_t protocol_version, std::uint32_t serial,
                          bool switch_desktop) {
  WriteArchive hello = StartHello(protocol_version);
  hello.WriteUInt32(serial);
  const auto session = FindSession({});
  hello.WriteUInt32(session ? session->GetId().GetNumber(kTag) : kNoSession);
  Send(hello.GetBinary());
  ReadHello();
  CheckMutexes();
  reports_desktop_ = switch_desktop;
}

void Channel::GreetClient(const std::function<void(const Client&)>& admit) {
  stream_.SetDeadline(Net::Deadline::After(Net::kHelloMilliseconds));
  Hello hello = ReadHello();
  const std::uint32_t serial = hello.rest.IsEnd() ? 0 : hello.rest.ReadUInt32();
  const std::uint32_t session_id = hello.rest.IsEnd() ? kNoSession : hello.rest.ReadUInt32();
  stream_.SetDeadline({});

  // The client is admitted in its own session, as its requests are served. One that fails gives
  // the thread back its session, so that it is not left to the next.
  const FacePtr<System::Session> own =
      session_id != kNoSession ? FindSession(Value(session_id)) : nullptr;
  const FacePtr<System::Session> previous = own ? FindSession({}) : nullptr;
  if (own) own->MakeCurrent();
  try {
    admit({hello.protocol_version, hello.process_id, serial});
    stream_.SetDeadline(Net::Deadline::After(Net::kHelloMilliseconds));
    Send(StartHello(hello.protocol_version).GetBinary());
    CheckMutexes();
    stream_.SetDeadline({});
  } catch (...) {
    if (previous) previous->MakeCurrent();
    throw;
  }
}

WriteArchive Channel::StartHello(std::uint32_t protocol_version) {
  WriteArchive hello = Net::StartHello(protocol_version);
  hello.WriteUInt64(CreateIfMissing(own_mutex_, true));
  hello.WriteUInt64(CreateIfMissing(watched_mutex_, false));
  return hello;
}

Channel::Hello Channel::ReadHello() {
  ReadArchive fields(ReceiveFrame(Net::kLargestHello));
  if (const std::uint32_t version = fields.ReadUInt32(); version != Net::kHelloVersion) {
    throw Error::WithInternalLayer("bad-ver(%d, %d)", kTag, version, Net::kHelloVersion);
  }
  const std::uint32_t protocol_version = fields.ReadUInt32();
  const std::uint32_t process_id = fields.ReadUInt32();
  const std::uint64_t to_watch = fields.ReadUInt64();
  const std::uint64_t to_hold = fields.ReadUInt64();
  CheckProcessId(process_id);
  if (to_watch != 0 || to_hold != 0) AdoptMutexes(process_id, to_watch, to_hold);
  return {protocol_version, process_id, fields};
}

// The id decides which objects a client shares, and whose handles are duplicated.
void Channel::CheckProcessId(std::uint32_t claimed) const {
  const auto ask =
      role_ == Role::kAccepting ? GetNamedPipeClientProcessId : GetNamedPipeServerProcessId;
  ULONG actual = 0;
  if (!ask(stream_.handle(), &actual)) throw Error::FromLastError();
  if (claimed != actual) throw Error::WithInternalLayer("bad-pid(%u,%u)", kTag, claimed, actual);
}

// The peer offers a mutex in place of each of ours that it could not have. One that cannot be had
// here either is missing, and the check after the hellos fails: the peer would watch a mutex that
// nobody holds, or this side one that it made itself for the peer. The accepting side has none
// yet, and then offers a pair of its own.
void Channel::AdoptMutexes(std::uint32_t process_id, std::uint64_t to_watch,
                           std::uint64_t to_hold) {
  if (to_watch != 0) watched_mutex_ = nullptr;
  if (to_hold != 0) {
    if (const FacePtr<Mutex> dropped = std::exchange(own_mutex_, nullptr)) dropped->Unlock();
  }
  const KernelHandle peer(OpenProcess(PROCESS_DUP_HANDLE, FALSE, process_id));
  if (!peer) return;
  if (to_watch != 0) watched_mutex_ = DuplicateMutex(peer.get(), to_watch);
  if (FacePtr<Mutex> mutex = DuplicateMutex(peer.get(), to_hold)) {
    if (const DWORD outcome = WaitForSingleObject(mutex->GetHandle(), 0);
        outcome != WAIT_OBJECT_0) {
      throw Error::WithInternalLayer("acq-sal-mtx(%d,%d)", kTag, outcome, GetLastError());
    }
    if (const auto info = Query<BlockerInfo>(mutex)) info->OnSignaled();
    own_mutex_ = std::move(mutex);
  }
}

void Channel::CheckMutexes() const {
  if (!own_mutex_ || !watched_mutex_) throw Error::WithInternalLayer("ka-hshake-fail", kTag);
}

void Channel::Send(const Binary& message) {
  FrameHeader header{.length = message.size()};
  if (reports_desktop_) {
    const HDESK desktop = GetThreadDesktop(GetCurrentThreadId());
    if (std::exchange(reported_desktop_, desktop) != desktop) {
      GetUserObjectInformationW(desktop, UOI_NAME, header.desktop, sizeof(header.desktop), nullptr);
    }
  }
  stream_.WriteAll(&header, sizeof(header));
  stream_.WriteAll(message.data(), message.size());
}

void Channel::Receive(Binary& message) {
  message = ReceiveFrame(std::numeric_limits<std::uint32_t>::max());
}

Binary Channel::ReceiveFrame(std::uint32_t largest) {
  FrameHeader header;
  stream_.ReadAll(&header, sizeof(header));
  if (header.length > largest) {
    throw Error::WithInternalLayer("bad-hello-sz(%u)", kTag, header.length);
  }
  if (role_ == Role::kAccepting && header.HasDesktopName()) desktop_.SwitchTo(header.desktop);
  return stream_.ReadClaimed(header.length);
}

// A pipe whose other end has closed fails the peek, even while a read waits on it.
bool Channel::IsConnected() {
  DWORD available = 0;
  return PeekNamedPipe(stream_.handle(), nullptr, 0, nullptr, &available, nullptr);
}

}  // namespace Win32::RpNpipe
