#pragma once

#include <cstdint>
#include <vector>

#include "zv/runtime/create_object.h"

namespace Mt {

/// Something that a thread can wait for, and be interrupted while it does.
struct Blocker : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Mt::Blocker";

  /// Returns true once the blocker has fired. Throws `ErrorCode::kInterrupted` when the thread is
  /// interrupted or ended, even if the blocker has fired too; its signal is then left as it is.
  virtual bool Wait() = 0;
};

/// Fires when its time-out has passed since the wait began.
struct TimeBasedBlocker : Blocker {
  using Base = Blocker;
  static constexpr wchar_t kId[] = L"IID_Mt::TimeBasedBlocker";
  static constexpr wchar_t kClassId[] = L"CID_Mt::TimeBasedBlocker";

  /// For the waits that begin from now on. It starts as 0; 0xFFFFFFFF never passes.
  virtual void SetTimeout(std::uint32_t milliseconds) = 0;
};

/// Fires while a Windows event is set. It also has the face `Win32::BlockerInfo`.
struct EventBasedBlocker : Blocker {
  using Base = Blocker;
  static constexpr wchar_t kId[] = L"IID_Mt::EventBasedBlocker";
  /// Wakes one wait per `Set`.
  static constexpr wchar_t kAutoResetClassId[] = L"CID_Mt::AutoEventBasedBlocker";
  /// Stays set until `Reset`.
  static constexpr wchar_t kManualResetClassId[] = L"CID_Mt::ManualEventBasedBlocker";

  virtual void Set() = 0;
  virtual void Reset() = 0;
  /// Reads whether the event is set, and never takes its signal. A wrapped handle that may not read
  /// it (`EVENT_QUERY_STATE`) reads through a second handle to the event that may; where the
  /// event's security refuses that too, this throws `ERROR_ACCESS_DENIED`.
  virtual bool IsSet() = 0;
  /// The event's `HANDLE`, which the blocker owns.
  virtual void* GetHandle() = 0;
};

/// Fires when any of its blockers does. For one thread at a time.
struct MultiBlocker : Blocker {
  using Base = Blocker;
  static constexpr wchar_t kId[] = L"IID_Mt::MultiBlocker";
  static constexpr wchar_t kClassId[] = L"CID_Mt::MultiBlocker";

  /// Adds a time-based blocker, or one of at most 63 that have the face `Win32::BlockerInfo`.
  virtual void Add(const FacePtr<Blocker>& blocker) = 0;
  virtual void Reserved8() {}
  /// The blockers whose signal the last wait took.
  virtual std::vector<FacePtr<Blocker>> GetFired() = 0;
};

namespace Win32 {

struct EventFactory : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Mt::Win32::EventFactory";
  static constexpr wchar_t kClassId[] = L"CID_Mt::Win32::EventFactory";

  /// A blocker that takes over the event's `HANDLE`, and closes it.
  virtual FacePtr<EventBasedBlocker> Wrap(void* event) = 0;
};

}  // namespace Win32

/// Waits for `milliseconds`, unless the thread is interrupted.
inline void SleepFor(std::uint32_t milliseconds) {
  const auto timer = Object::CreateObject<TimeBasedBlocker>();
  timer->SetTimeout(milliseconds);
  timer->Wait();
}

}  // namespace Mt

namespace Win32 {

/// Lets a blocker be waited for through Windows, together with other handles.
struct BlockerInfo : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Win32::BlockerInfo";

  /// The `HANDLE` to wait for, which the blocker owns.
  virtual void* GetHandle() = 0;
  /// To be called once after each wait that the handle ended. Returns true.
  virtual bool OnSignaled() = 0;
};

}  // namespace Win32
