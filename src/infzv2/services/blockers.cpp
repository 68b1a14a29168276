#include <windows.h>
#include <winternl.h>

#include <algorithm>
#include <atomic>
#include <utility>
#include <vector>

#include "factories.h"
#include "system_thread.h"
#include "zv/framework/blocker.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/not_null.h"

extern "C" NTSTATUS NTAPI NtQueryEvent(HANDLE event, int information_class, void* information,
                                       ULONG size, ULONG* written);
extern "C" ULONG NTAPI RtlNtStatusToDosError(NTSTATUS status);

namespace Mt {
namespace {

constexpr char kTag[] = "mt";

using ::Win32::BlockerInfo;

constexpr DWORD kQueryState = 0x0001;  // EVENT_QUERY_STATE
constexpr NTSTATUS kAccessDenied = static_cast<NTSTATUS>(0xC0000022);

struct EventState {
  LONG type;
  LONG set;
};

NTSTATUS QueryEvent(HANDLE event, EventState& state) {
  return NtQueryEvent(event, 0, &state, sizeof(state), nullptr);
}

/// A second handle to the event that may read its state, for a handle that may not; null when the
/// handle may, or when the event's security lets no handle of this process read it.
KernelHandle OpenReader(HANDLE event) {
  EventState state{};
  HANDLE reader = nullptr;
  if (QueryEvent(event, state) == kAccessDenied) {
    DuplicateHandle(GetCurrentProcess(), event, GetCurrentProcess(), &reader, kQueryState, FALSE,
                    0);
  }
  return KernelHandle(reader);
}

class TimeBasedBlockerImpl : public Faces<TimeBasedBlocker> {
 public:
  bool Wait() override {
    SystemThread::GetThread().WaitForAny({}, timeout_);
    return true;
  }
  void SetTimeout(std::uint32_t milliseconds) override { timeout_ = milliseconds; }

  DWORD timeout() const { return timeout_; }

 private:
  std::atomic<DWORD> timeout_ = 0;
};

class EventBasedBlockerImpl : public Faces<EventBasedBlocker, BlockerInfo> {
 public:
  explicit EventBasedBlockerImpl(KernelHandle event, KernelHandle reader = {})
      : event_(std::move(event)), reader_(std::move(reader)) {}

  bool Wait() override {
    const HANDLE event = event_.get();
    SystemThread::GetThread().WaitForAny({&event, 1});
    return true;
  }

  void Set() override {
    if (!SetEvent(event_.get())) throw Error::FromLastError();
  }

  void Reset() override {
    if (!ResetEvent(event_.get())) throw Error::FromLastError();
  }

  bool IsSet() override {
    // Read, never waited for: a wait would take an auto-reset event's signal.
    EventState state{};
    const NTSTATUS status = QueryEvent(reader_ ? reader_.get() : event_.get(), state);
    if (!NT_SUCCESS(status)) throw Error::FromSystemError(RtlNtStatusToDosError(status));
    return state.set != 0;
  }

  void* GetHandle() override { return event_.get(); }
  bool OnSignaled() override { return true; }

 private:
  const KernelHandle event_;
  /// Null unless `event_` may not read the event's state and this one may.
  const KernelHandle reader_;
};

class MultiBlockerImpl : public Faces<MultiBlocker> {
 public:
  void Add(const FacePtr<Blocker>& blocker) override {
    if (auto* const timer = dynamic_cast<TimeBasedBlockerImpl*>(NotNull(blocker).get())) {
      timers_.emplace_back(timer);
    } else {
      natives_.push_back({blocker, Cast<BlockerInfo>(blocker, kTag)});
    }
  }

  bool Wait() override {
    fired_.clear();
    std::vector<HANDLE> handles;
    handles.reserve(natives_.size());
    for (const Native& native : natives_) handles.push_back(native.info->GetHandle());
    const auto shortest = std::min_element(timers_.begin(), timers_.end(), [](auto& a, auto& b) {
      return a->timeout() < b->timeout();
    });
    const DWORD timeout = shortest == timers_.end() ? INFINITE : (*shortest)->timeout();

    if (const auto index = SystemThread::GetThread().WaitForAny(handles, timeout)) {
      natives_[*index].info->OnSignaled();
      fired_.push_back(natives_[*index].blocker);
    } else {
      fired_.emplace_back(*shortest);
    }
    return true;
  }

  std::vector<FacePtr<Blocker>> GetFired() override { return fired_; }

 private:
  struct Native {
    FacePtr<Blocker> blocker;
    FacePtr<BlockerInfo> info;
  };

  std::vector<Native> natives_;
  std::vector<FacePtr<TimeBasedBlockerImpl>> timers_;
  std::vector<FacePtr<Blocker>> fired_;
};

class BlockerFactory : public Object::TableFactory<Win32::EventFactory> {
 public:
  BlockerFactory() {
    Offer<TimeBasedBlockerImpl>(TimeBasedBlocker::kClassId);
    Offer<MultiBlockerImpl>(MultiBlocker::kClassId);
    OfferEvent(EventBasedBlocker::kAutoResetClassId, EventReset::kAuto);
    OfferEvent(EventBasedBlocker::kManualResetClassId, EventReset::kManual);
    OfferSelf<EventFactory>();
  }

  FacePtr<EventBasedBlocker> Wrap(void* event) override {
    KernelHandle handle(event);
    if (!handle) throw Error::FromSystemError(ERROR_INVALID_HANDLE);
    KernelHandle reader = OpenReader(handle.get());
    return Make<EventBasedBlockerImpl>(std::move(handle), std::move(reader));
  }

 private:
  void OfferEvent(const wchar_t* class_id, EventReset reset) {
    Offer<EventBasedBlockerImpl>(class_id,
                                 [reset] { return Make<EventBasedBlockerImpl>(MakeEvent(reset)); });
  }
};

}  // namespace
}  // namespace Mt

FacePtr<BaseFace> MakeBlockerFactory() { return Object::MakeFactory<Mt::BlockerFactory>(); }
