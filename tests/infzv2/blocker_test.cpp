#include "zv/framework/blocker.h"

#include <windows.h>
// After <windows.h>, which it needs and does not include.
#include <sddl.h>

#include "support/test.h"
#include "zv/framework/mutex.h"

namespace test {
namespace {

using Mt::EventBasedBlocker;
using Blockers = std::vector<FacePtr<Mt::Blocker>>;

FacePtr<EventBasedBlocker> MakeEvent(const wchar_t* class_id) {
  return Object::CreateObject<EventBasedBlocker>(class_id);
}

FacePtr<Mt::TimeBasedBlocker> MakeTimer(std::uint32_t milliseconds) {
  auto timer = Object::CreateObject<Mt::TimeBasedBlocker>();
  timer->SetTimeout(milliseconds);
  return timer;
}

TEST(Blockers, OnlyAnAutoResetEventLosesItsSignalToAWait) {
  for (const bool manual : {false, true}) {
    const auto event = MakeEvent(manual ? EventBasedBlocker::kManualResetClassId
                                        : EventBasedBlocker::kAutoResetClassId);
    EXPECT_FALSE(event->IsSet());
    SetEvent(Cast<Win32::BlockerInfo>(event, "test")->GetHandle());
    EXPECT_TRUE(event->IsSet());
    EXPECT_TRUE(event->Wait());
    EXPECT_EQ(event->IsSet(), manual);
    event->Set();
    event->Reset();
    EXPECT_FALSE(event->IsSet());
  }
}

TEST(Blockers, AWrappedEventNeedsOnlyTheRightToWaitAndIsClosed) {
  const KernelHandle event(CreateEventW(nullptr, TRUE, FALSE, nullptr));
  HANDLE limited = nullptr;
  DuplicateHandle(GetCurrentProcess(), event.get(), GetCurrentProcess(), &limited, SYNCHRONIZE,
                  FALSE, 0);
  auto blocker = Object::CreateObject<Mt::Win32::EventFactory>()->Wrap(limited);
  EXPECT_FALSE(blocker->IsSet());
  SetEvent(event.get());
  EXPECT_TRUE(blocker->IsSet());
  EXPECT_EQ(CodeOf([&] { blocker->Set(); }), DWORD{ERROR_ACCESS_DENIED});
  blocker = nullptr;
  EXPECT_EQ(WaitForSingleObject(limited, 0), WAIT_FAILED);
}

TEST(Blockers, AskingAWrappedAutoResetEventLeavesItsSignal) {
  constexpr DWORD kWaitAndSet = SYNCHRONIZE | EVENT_MODIFY_STATE;
  const KernelHandle event(CreateEventW(nullptr, FALSE, FALSE, nullptr));
  HANDLE limited = nullptr;
  DuplicateHandle(GetCurrentProcess(), event.get(), GetCurrentProcess(), &limited, kWaitAndSet,
                  FALSE, 0);
  const auto blocker = Object::CreateObject<Mt::Win32::EventFactory>()->Wrap(limited);
  blocker->Set();
  EXPECT_TRUE(blocker->IsSet());
  EXPECT_TRUE(blocker->IsSet());
  EXPECT_EQ(WaitForSingleObject(event.get(), 0), WAIT_OBJECT_0);
  EXPECT_FALSE(blocker->IsSet());

  // Where the event's security lets nobody here read its state, asking fails and takes nothing.
  PSECURITY_DESCRIPTOR wait_and_set_only = nullptr;
  ASSERT_TRUE(ConvertStringSecurityDescriptorToSecurityDescriptorW(
      L"D:(A;;0x100002;;;WD)", SDDL_REVISION_1, &wait_and_set_only, nullptr));
  SECURITY_ATTRIBUTES attributes = {sizeof(attributes), wait_and_set_only, FALSE};
  const BaseString name = BaseString::FromFormat(L"zv-test-event-%u", GetCurrentProcessId());
  const KernelHandle guarded(CreateEventW(&attributes, FALSE, TRUE, name.c_str()));
  LocalFree(wait_and_set_only);
  const auto opened = Object::CreateObject<Mt::Win32::EventFactory>()->Wrap(
      OpenEventW(kWaitAndSet, FALSE, name.c_str()));
  EXPECT_EQ(CodeOf([&] { opened->IsSet(); }), DWORD{ERROR_ACCESS_DENIED});
  EXPECT_EQ(WaitForSingleObject(guarded.get(), 0), WAIT_OBJECT_0);
}

TEST(Blockers, ATimerWaitsItsTimeEachTime) {
  const auto timer = MakeTimer(60);
  const ULONGLONG start = GetTickCount64();
  timer->Wait();
  timer->Wait();
  EXPECT_GE(GetTickCount64() - start, 100U);
}

TEST(Blockers, AMultiBlockerTellsWhichOneFired) {
  const auto first = MakeEvent(EventBasedBlocker::kAutoResetClassId);
  const auto second = MakeEvent(EventBasedBlocker::kAutoResetClassId);
  const auto timer = MakeTimer(INFINITE);
  const auto any = Object::CreateObject<Mt::MultiBlocker>();
  for (const auto& blocker : Blockers{MakeTimer(INFINITE), timer, first, second}) any->Add(blocker);
  const auto wait = [&] { return any->Wait(), any->GetFired(); };

  const auto setter = RunOnThread([&] { second->Set(); });
  EXPECT_EQ(wait(), Blockers{second});
  first->Set();
  second->Set();
  EXPECT_EQ(wait(), Blockers{first});
  EXPECT_EQ(wait(), Blockers{second});
  timer->SetTimeout(1);
  EXPECT_EQ(wait(), Blockers{timer});

  EXPECT_EQ(TextCodeOf([&] { any->Add(any); }), L"Cast<IID_Win32::BlockerInfo>");
  for (int i = 0; i < 62; ++i) any->Add(first);
  EXPECT_EQ(CodeOf(wait), DWORD{ERROR_INVALID_PARAMETER});
}

TEST(Mutex, IsSharedByNameAndHeldByOneThread) {
  const auto creator = Object::CreateObject<Win32::Mutex::Creator>();
  const BaseString name = BaseString::FromFormat(L"zv-test-%u", GetCurrentProcessId());
  bool created = false;
  const auto mine = creator->Create(name, true, nullptr, &created);
  EXPECT_TRUE(created);

  const Signal refused;
  const auto other = RunOnThread([&] {
    const auto theirs = creator->Create(name, true, nullptr, &created);
    EXPECT_FALSE(created);
    EXPECT_FALSE(theirs->TryAcquire());
    EXPECT_EQ(CodeOf([&] { theirs->Unlock(); }), DWORD{ERROR_NOT_OWNER});
    refused.Set();
    theirs->Wait();
  });
  ASSERT_TRUE(refused.Wait());
  mine->Unlock();
  other->Join();
  EXPECT_TRUE(creator->Wrap(OpenMutexW(SYNCHRONIZE, FALSE, name.c_str()))->Wait());
}

}  // namespace
}  // namespace test
