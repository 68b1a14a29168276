#include "zv/system/session.h"

#include <optional>
#include <string_view>
#include <utility>

#include "factories.h"
#include "session_blocker.h"
#include "terminal_services.h"
#include "thread_object.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/scope_guards.h"
#include "zv/runtime/weak_containers.h"
#include "zv/system/notification_source.h"
#include "zvbase/runtime/windows_version.h"

namespace System {
namespace {

using Connection = Session::Connection;
using Logon = Session::Logon;

constexpr char kTag[] = "session";

/// What the notifications whose names begin with `prefix` do to a session's state.
struct Transition {
  std::wstring_view prefix;
  std::optional<Logon> logon;
  std::optional<Connection> connection;
};

constexpr Transition kTransitions[] = {
    {L"sysnotify/session/connection/disconnect", {}, Connection::kDisconnected},
    {L"sysnotify/session/connection/connect/local", {}, Connection::kConsole},
    {L"sysnotify/session/connection/connect/remote", {}, Connection::kRemote},
    {L"sysnotify/session/user/logon", Logon::kLoggedOn, {}},
    {L"sysnotify/session/user/logoff", Logon::kNoUser, {}},
    {L"sysnotify/session/user/lock", Logon::kLocked, {}},
    {L"sysnotify/session/user/unlock", Logon::kLoggedOn, {}},
};

Session::State Apply(std::wstring_view notification, Session::State state) {
  for (const auto& [prefix, logon, connection] : kTransitions) {
    if (notification.starts_with(prefix)) {
      return {logon.value_or(state.logon), connection.value_or(state.connection)};
    }
  }
  return state;
}

/// The id of a thread's current session. The threads that it starts share the record.
class TlsSession : public Faces<Mt::CurrentThread::Notification> {
 public:
  explicit TlsSession(std::uint32_t id) : id_(id) {}

  /// Nothing when the calling thread has no current session.
  static std::optional<std::uint32_t> FindCurrentId() {
    const auto value = QueryThreadObject<Notification>(kThreadValue);
    if (const auto* const record = dynamic_cast<TlsSession*>(value.get())) return record->id_;
    return std::nullopt;
  }

  void OnThreadAttach() override { SetCurrentThreadValue(kThreadValue, Value(FacePtr(this))); }
  void OnThreadEnd() override {}

 private:
  static constexpr wchar_t kThreadValue[] = L"TID_System::Session";

  const std::uint32_t id_;
};

class SessionImpl : public Faces<Session, Event::Observer> {
 public:
  SessionImpl(std::uint32_t id, FacePtr<Library> library) : id_(id), library_(std::move(library)) {}

  ~SessionImpl() {
    // Whoever else holds the source, our dead registration must not keep its ticket's thread going.
    if (notifications_) IgnoreFailure([this] { notifications_->Prune(false); });
  }

  Value GetId() override { return Value(id_); }

  void MakeCurrent() override { Make<TlsSession>(id_)->OnThreadAttach(); }

  State GetState() override {
    InitState();
    const std::lock_guard lock(state_mutex_);
    return state_;
  }

  void Observe(const FacePtr<Event::Observer>& observer, const BaseString& name) override {
    InitState();
    events_->Observe(observer, name.empty() ? kAllEvents : name, {});
  }

  FacePtr<Blocker> CreateBlocker() override { return MakeSessionBlocker(FacePtr<Session>(this)); }

  std::uint32_t Notify(const Event::Info& event) override {
    OnSystemNotification(event.name.view());
    return 0;
  }

 private:
  class LegacyPoller;

  void InitState() {
    const std::lock_guard lock(init_mutex_);
    if (notifications_) return;
    notifications_ = Object::CreateObject<Win32::SystemNotificationSource>();
    notifications_->ObserveSession(FacePtr<Event::Observer>(this), Value(id_), {});
    if (!StartLegacyPoller()) SetState(library_->QueryState(id_));
  }

  /// False where there is nothing for it to watch.
  bool StartLegacyPoller();

  void SetState(State state) {
    const std::lock_guard lock(state_mutex_);
    state_ = state;
  }

  void OnSystemNotification(std::wstring_view name) {
    // Lets the first query finish, whose older answer would otherwise overwrite this change.
    std::unique_lock initialised(init_mutex_);
    std::unique_lock lock(state_mutex_);
    const State state = Apply(name, state_);
    if (std::exchange(state_, state) == state) return;
    lock.unlock();
    initialised.unlock();

    events_->Notify({BaseString(name.substr(name.find(L'/') + 1)),
                     {{kIdValue, Value(id_)},
                      {kConnectionValue, Value(static_cast<std::uint32_t>(state.connection))},
                      {kLogonValue, Value(static_cast<std::uint32_t>(state.logon))}}});
  }

  void OnLegacyChange(Logon logon) {
    const wchar_t* const name = logon == Logon::kLocked ? kLegacyLockedEvent : kLegacyLogonEvent;
    IgnoreFailure([&] { events_->Notify({name, {{kIdValue, Value(0U)}}}); });
    const std::lock_guard lock(state_mutex_);
    state_.logon = logon;
  }

  const std::uint32_t id_;
  const FacePtr<Library> library_;
  const FacePtr<Event::Source> events_ = Object::CreateObject<Event::Source>();

  CriticalSection state_mutex_;  // Guards state_. Taken after init_mutex_.
  State state_;

  CriticalSection init_mutex_;  // Guards the two below.
  /// Set as soon as the initialisation has begun, which is never tried again.
  FacePtr<Win32::SystemNotificationSource> notifications_;
  Mt::ScopedThread legacy_poller_;
};

/// Windows 2000 has no session notifications. There an event signals logon and locking by turns.
class SessionImpl::LegacyPoller : public Faces<Mt::Runnable> {
 public:
  static constexpr wchar_t kEventName[] = L"QS5_LOGON_LOCK";

  LegacyPoller(const FacePtr<SessionImpl>& session, FacePtr<Mt::EventBasedBlocker> event,
               Logon logon)
      : session_(session), event_(std::move(event)), logon_(logon) {}

  /// Each logon and each lock sets the event once, so one that is seen is taken too.
  static bool TakeSignal(Mt::EventBasedBlocker& event) {
    return WaitForSingleObject(event.GetHandle(), 0) == WAIT_OBJECT_0;
  }

  void Run() override {
    for (;;) {
      if (logon_ == Logon::kLoggedOn) {
        event_->Wait();
        logon_ = Logon::kLocked;
      } else {
        while (!TakeSignal(*event_)) Mt::SleepFor(kPollMilliseconds);
        logon_ = Logon::kLoggedOn;
      }
      if (const auto session = session_.Lock()) session->OnLegacyChange(logon_);
    }
  }

 private:
  static constexpr std::uint32_t kPollMilliseconds = 250;

  const WeakPtr<SessionImpl> session_;
  const FacePtr<Mt::EventBasedBlocker> event_;
  Logon logon_;
};

bool SessionImpl::StartLegacyPoller() {
  if (WindowsVersion::Get() >= kWindowsXp) return false;
  KernelHandle handle(OpenEventW(SYNCHRONIZE, FALSE, LegacyPoller::kEventName));
  if (!handle) return false;

  const auto event = Object::CreateObject<Mt::Win32::EventFactory>()->Wrap(handle.Detach());
  const Logon logon = LegacyPoller::TakeSignal(*event) ? Logon::kLoggedOn : Logon::kLocked;
  SetState({logon, Connection::kConsole});
  legacy_poller_ = Mt::ScopedThread(Make<LegacyPoller>(FacePtr(this), event, logon));
  return true;
}

class SessionFactory : public Object::TableFactory<Session::Creator> {
 public:
  SessionFactory() { OfferSelf<Creator>(); }

  FacePtr<Session> Create(const Value& selector) override {
    if (!selector.empty()) return FindOrCreateSession(selector.GetNumber(kTag));
    if (const auto id = TlsSession::FindCurrentId()) return FindOrCreateSession(*id);

    FacePtr<Session> session = FindOrCreateSession(GetProcessSessionId());
    session->MakeCurrent();
    return session;
  }

 private:
  FacePtr<Session> FindOrCreateSession(std::uint32_t id) {
    FacePtr<Session> session;
    const std::lock_guard lock(table_mutex_);
    session = sessions_.Find(id);
    if (!session) {
      session = Make<SessionImpl>(id, library_.Get());
      sessions_.Set(id, session);
    }
    return session;
  }

  CriticalSection table_mutex_;  // Makes finding and creating one step.
  WeakMap<std::uint32_t, Session> sessions_;
  WeakSingleton<Library> library_;
};

}  // namespace

FacePtr<BaseFace> MakeSessionFactory() { return Object::MakeFactory<SessionFactory>(); }

}  // namespace System
