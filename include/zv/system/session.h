#pragma once

#include <cstdint>

#include "zv/framework/blocker.h"
#include "zv/framework/event.h"

namespace System {

/// A Windows session. The process has one object for each id while anybody holds it. It asks
/// Windows for its state when that is first needed, and follows the notifications from then on.
struct Session : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_System::Session";

  struct Blocker;
  struct Creator;

  enum class Logon : std::uint32_t { kNoUser, kLoggedOn, kLocked };
  enum class Connection : std::uint32_t { kConsole, kRemote, kDisconnected };

  /// The defaults are also the answer when Windows cannot tell.
  struct State {
    bool operator==(const State&) const = default;

    Logon logon = Logon::kNoUser;
    Connection connection = Connection::kDisconnected;
  };

  static constexpr wchar_t kAllEvents[] = L"session";
  /// Followed by "/connect" or "/disconnect", then by "/local" or "/remote".
  static constexpr wchar_t kConnectionEvents[] = L"session/connection";
  /// Followed by "/logon", "/logoff", "/lock" or "/unlock".
  static constexpr wchar_t kUserEvents[] = L"session/user";
  // The numbers that each of these events carries: the id, and the new state.
  static constexpr wchar_t kIdValue[] = L"session";
  static constexpr wchar_t kConnectionValue[] = L"conn-state";
  static constexpr wchar_t kLogonValue[] = L"logon-state";

  // On Windows 2000 and older, while the event "QS5_LOGON_LOCK" exists, a session follows that and
  // sends these two, whose only value is a `kIdValue` of 0.
  static constexpr wchar_t kLegacyLogonEvent[] = L"logon";
  static constexpr wchar_t kLegacyLockedEvent[] = L"locked";

  /// A number.
  virtual Value GetId() = 0;
  /// Makes this the current session of the calling thread, and of the threads that it starts from
  /// now on. That does not keep the object alive.
  virtual void MakeCurrent() = 0;
  virtual State GetState() = 0;
  /// Registers `observer`, without keeping it alive, for the events under `name` (empty:
  /// `kAllEvents`). They arrive on the notifications' thread, and only when the state has changed.
  virtual void Observe(const FacePtr<Event::Observer>& observer, const BaseString& name) = 0;
  virtual FacePtr<Blocker> CreateBlocker() = 0;
};

/// Fires once for each change of a session's state, in order. It also has the face
/// `Win32::BlockerInfo`, and so can be one of the blockers of a `Mt::MultiBlocker`.
struct Session::Blocker : Mt::Blocker {
  using Base = Mt::Blocker;
  static constexpr wchar_t kId[] = L"IID_System::Session::Blocker";

  virtual FacePtr<Session> GetSession() = 0;
  /// The state after the change that the last wait took; at first, that when the blocker was made.
  virtual State GetState() = 0;
};

struct Session::Creator : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_System::Session::Creator";
  static constexpr wchar_t kClassId[] = L"CID_System::Session_Creator";

  /// For a number, the session of that id, whether or not Windows has one. For an empty value, the
  /// calling thread's current session; a thread without one is given the process's.
  /// Throws "bad val type %d" for any other value, and "wtsexp:..." for a broken WTSAPI32.DLL.
  virtual FacePtr<Session> Create(const Value& selector) = 0;
};

}  // namespace System
