#include "zv/remote/proxy_link.h"

#include <windows.h>

#include <utility>

#include "zv/runtime/scope_guards.h"

namespace Object::Remote {
namespace {

static_assert(sizeof(CONDITION_VARIABLE) == sizeof(void*));

/// The object id made odd, with the connection's bits mirrored into the upper end.
std::uint64_t IdentityOf(const Proxy::Target::Address& address) {
  std::uint64_t identity = address.object_id | 1;
  for (int bit = 0; bit < 32; ++bit) {
    identity ^= static_cast<std::uint64_t>(address.connection >> bit & 1) << (63 - bit);
  }
  return identity;
}

}  // namespace

/// Keeps the changes of the peer's hold in order, although each thread has its own channel.
///
/// A change can run foreign code on its thread: callbacks and destructors, by which time the peer
/// has made it. That code may need the proxy again, or need a thread that is waiting for its turn.
/// So the owner passes at once, and others wait only for a while. Made and ended under the lock.
class ProxyLink::Turn {
 public:
  explicit Turn(ProxyLink& link) noexcept : link_(link) {
    const DWORD self = GetCurrentThreadId();
    auto* const section = static_cast<CRITICAL_SECTION*>(link_.mutex_.native_handle());
    while (link_.turn_owner_ != 0) {
      if (link_.turn_owner_ == self || Module::IsProcessExiting() ||
          !SleepConditionVariableCS(ended(), section, kPatienceMilliseconds)) {
        return;
      }
    }
    link_.turn_owner_ = self;
    owned_ = true;
  }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

  ~Turn() {
    if (!owned_) return;
    link_.turn_owner_ = 0;
    WakeAllConditionVariable(ended());
  }

 private:
  static constexpr DWORD kPatienceMilliseconds = 5000;

  CONDITION_VARIABLE* ended() const {
    return reinterpret_cast<CONDITION_VARIABLE*>(&link_.turn_ended_);
  }

  ProxyLink& link_;
  bool owned_ = false;
};

void ProxyLink::Bind(FacePtr<Proxy::Target> target, const BaseFace::WeakReference* target_record) {
  identity_ = target ? reinterpret_cast<const void*>(IdentityOf(target->GetTarget())) : nullptr;
  const std::lock_guard lock(mutex_);
  std::swap(target_, target);  // The old one goes after the lock.
  target_record_ = target_record;
}

FacePtr<Proxy::Target> ProxyLink::GetTarget() const noexcept {
  const std::lock_guard lock(mutex_);
  return target_;
}

CallReadArchive ProxyLink::Call(std::uint32_t method, const CallWriteArchive& arguments) const {
  const FacePtr<Proxy::Target> target = GetTarget();
  if (!target) throw Error::WithInternalLayer("prx-unbound", kErrorTag);
  CallReadArchive results;
  target->Call(method, arguments, results);
  return results;
}

void ProxyLink::AddStrong() noexcept {
  const std::lock_guard lock(mutex_);
  ++strong_count_;
}

bool ProxyLink::Strengthen() noexcept {
  std::unique_lock lock(mutex_);
  ++strong_count_;  // First, so that nobody weakens the hold again meanwhile.
  if (!held_weakly_) return true;

  const Turn turn(*this);
  if (!held_weakly_) return true;
  lock.unlock();
  const bool alive = TellPeer(false);
  lock.lock();
  if (alive) {
    held_weakly_ = false;
  } else {
    --strong_count_;
  }
  return alive;
}

void ProxyLink::DropStrong() noexcept {
  std::unique_lock lock(mutex_);
  if (--strong_count_ > 0 || weak_count_ == 0) return;

  const Turn turn(*this);
  if (strong_count_ > 0 || std::exchange(held_weakly_, true)) return;
  lock.unlock();
  TellPeer(true);
  lock.lock();
}

bool ProxyLink::AddWeak(const BaseFace::WeakReference* record) noexcept {
  const std::lock_guard lock(mutex_);
  if (record == target_record_) return false;
  ++weak_count_;
  return true;
}

bool ProxyLink::DropWeak(const BaseFace::WeakReference* record) noexcept {
  const std::lock_guard lock(mutex_);
  if (record == target_record_) return false;
  --weak_count_;
  return true;
}

bool ProxyLink::TellPeer(bool weak) const noexcept {
  bool alive = true;  // Unless the peer says otherwise.
  IgnoreFailure([&] {
    if (const FacePtr<Proxy::Target> target = GetTarget()) alive = target->SetWeak(weak);
  });
  return alive;
}

}  // namespace Object::Remote
