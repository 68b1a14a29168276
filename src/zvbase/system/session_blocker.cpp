#include "session_blocker.h"

#include <deque>
#include <utility>

#include "zv/runtime/critical_section.h"
#include "zv/runtime/impl.h"

namespace System {
namespace {

constexpr char kTag[] = "session";

class BlockerImpl : public Faces<Session::Blocker, Event::Observer, Win32::BlockerInfo> {
 public:
  explicit BlockerImpl(FacePtr<Session> session)
      : session_(std::move(session)), states_{session_->GetState()} {}

  void Subscribe() {
    // Events wait for the lock, so none is overtaken by the older state that is read here.
    const std::lock_guard lock(mutex_);
    session_->Observe(FacePtr<Event::Observer>(this), {});
    Enqueue(session_->GetState());
  }

  bool Wait() override {
    changed_->Wait();
    return OnSignaled();
  }

  FacePtr<Session> GetSession() override { return session_; }

  Session::State GetState() override {
    const std::lock_guard lock(mutex_);
    return states_.front();
  }

  std::uint32_t Notify(const Event::Info& event) override {
    const auto read = [&](const wchar_t* name) { return event.GetValue(name).GetNumber(kTag); };
    const std::lock_guard lock(mutex_);
    Session::State state = states_.back();
    if (event.name.view().starts_with(Session::kConnectionEvents)) {
      state.connection = Session::Connection{read(Session::kConnectionValue)};
    } else if (event.name.view().starts_with(Session::kUserEvents)) {
      state.logon = Session::Logon{read(Session::kLogonValue)};
    }
    Enqueue(state);
    return 0;
  }

  void* GetHandle() override { return Cast<Win32::BlockerInfo>(changed_, kTag)->GetHandle(); }

  bool OnSignaled() override {
    const std::lock_guard lock(mutex_);
    if (states_.size() > 1) states_.pop_front();
    if (states_.size() > 1) changed_->Set();
    return true;
  }

 private:
  void Enqueue(Session::State state) {
    if (state == states_.back()) return;
    states_.push_back(state);
    // `OnSignaled` signals the later ones, so that however many threads wait, none wakes in vain.
    if (states_.size() == 2) changed_->Set();
  }

  const FacePtr<Session> session_;
  const FacePtr<Mt::EventBasedBlocker> changed_ =
      Object::CreateObject<Mt::EventBasedBlocker>(Mt::EventBasedBlocker::kAutoResetClassId);

  CriticalSection mutex_;  // Guards states_.
  /// The state that is reported, then the changes that waits have yet to take.
  std::deque<Session::State> states_;
};

}  // namespace

FacePtr<Session::Blocker> MakeSessionBlocker(const FacePtr<Session>& session) {
  auto blocker = Make<BlockerImpl>(session);
  blocker->Subscribe();
  return blocker;
}

}  // namespace System
