#include "zv/framework/thread.h"

#include <windows.h>

#include <atomic>
#include <set>
#include <thread>

#include "support/child_process.h"
#include "support/process_threads.h"
#include "support/test.h"
#include "zv/framework/language.h"
#include "zv/framework/mutex.h"

namespace test {
namespace {

using Mt::CurrentThread;
using Action = std::function<void()>;

constexpr std::uint32_t kInterrupted = 0xE7210003;

template <class Face>
struct Work : Faces<Face> {
  explicit Work(Action action) : action(std::move(action)) {}
  void Run() override { action(); }

  const Action action;
};

template <class Face = Mt::Runnable>
FacePtr<Mt::Thread> Start(Action action) {
  return CurrentThread::Get()->StartThread(Make<Work<Face>>(std::move(action)));
}

struct Listener : Faces<CurrentThread::Notification, CurrentThread::Interrupter> {
  void OnThreadAttach() override { attached_on = GetCurrentThreadId(); }
  void OnThreadEnd() override { ended_on = GetCurrentThreadId(); }
  void Interrupt() override { ++interruptions; }

  std::atomic<DWORD> attached_on = 0;
  std::atomic<DWORD> ended_on = 0;
  std::atomic<int> interruptions = 0;
};

void WaitForEver() { Mt::SleepFor(INFINITE); }
void CheckInterrupt() { CurrentThread::Get()->CheckInterrupt(); }
FacePtr<Mt::Thread> ThisThread() { return CurrentThread::Get()->GetThread(); }

TEST(Thread, ARunnableIsPreparedAndRunOnItsOwnThread) {
  struct Recorder : Faces<Mt::Runnable> {
    void Prepare(const FacePtr<Mt::Thread>& thread) override { prepared_with = thread; }
    void Run() override {
      if (prepared_with) ran_on = ThisThread();
      throw std::logic_error("ends this thread only");
    }
    FacePtr<Mt::Thread> prepared_with;
    FacePtr<Mt::Thread> ran_on;
  };
  const auto recorder = Make<Recorder>();
  const auto thread = CurrentThread::Get()->StartThread(recorder);
  thread->Join();
  EXPECT_TRUE(thread->HasEnded());
  EXPECT_TRUE(IsSameObject(recorder->prepared_with, thread));
  EXPECT_TRUE(IsSameObject(recorder->ran_on, thread));
  EXPECT_FALSE(IsSameObject(ThisThread(), thread));
}

TEST(Thread, ValuesBelongToOneThreadAndHearOfItsChildrenAndItsEnd) {
  const std::function<void(const Action&)> ways_to_run[] = {
      [](const Action& action) { Start(action)->Join(); },
      [](const Action& action) { std::thread(action).join(); },
  };
  SetCurrentThreadValue(L"name", Value(1U));
  for (const auto& run : ways_to_run) {
    const auto listener = Make<Listener>();
    DWORD parent = 0;
    DWORD child = 0;
    run([&] {
      parent = GetCurrentThreadId();
      EXPECT_TRUE(GetCurrentThreadValue(L"name").empty());
      SetCurrentThreadValue(L"name", Value(listener));
      const auto thread = Start([&] { child = GetCurrentThreadId(); });
      EXPECT_NE(listener->attached_on, 0U);
      thread->Join();
      EXPECT_EQ(listener->ended_on, 0U);
    });
    EXPECT_EQ(listener->attached_on, child);
    EXPECT_EQ(listener->ended_on, parent);
  }
  EXPECT_EQ(GetCurrentThreadValue(L"name"), Value(1U));
}

TEST(Thread, AnInterruptionIsPendingUntilItIsThrownOnce) {
  const auto service = CurrentThread::Get();
  const auto event =
      Object::CreateObject<Mt::EventBasedBlocker>(Mt::EventBasedBlocker::kAutoResetClassId);
  event->Set();
  ThisThread()->Interrupt();
  EXPECT_TRUE(service->IsInterrupted());
  EXPECT_TRUE(service->IsInterrupted());
  EXPECT_EQ(CodeOf([&] { event->Wait(); }), kInterrupted);
  EXPECT_FALSE(service->IsInterrupted());
  EXPECT_TRUE(event->Wait());

  ThisThread()->Interrupt();
  {
    const auto scope = service->DeferInterrupts();
    Mt::SleepFor(1);
    CheckInterrupt();
  }
  EXPECT_EQ(CodeOf(CheckInterrupt), kInterrupted);
  ThisThread()->Interrupt();
  service->ClearInterrupt();
  EXPECT_EQ(CodeOf(CheckInterrupt), 0U);
}

TEST(Thread, NoInterruptionIsLostOnItsWayIntoAWait) {
  constexpr int kRounds = 500;
  const auto caught =
      Object::CreateObject<Mt::EventBasedBlocker>(Mt::EventBasedBlocker::kAutoResetClassId);
  const auto thread = RunOnThread([&] {
    for (int i = 0; i < kRounds; ++i) {
      EXPECT_EQ(CodeOf(WaitForEver), kInterrupted);
      caught->Set();
    }
  });
  for (int i = 0; i < kRounds; ++i) {
    thread->Interrupt();
    caught->Wait();
  }
}

TEST(Thread, InterruptersRunWhileTheyAreRegistered) {
  const auto listener = Make<Listener>();
  auto registration = CurrentThread::Get()->AddInterrupter(listener);
  ThisThread()->Interrupt();
  EXPECT_EQ(listener->interruptions, 1);
  registration = nullptr;
  ThisThread()->Interrupt();
  EXPECT_EQ(listener->interruptions, 1);
  CurrentThread::Get()->AddInterrupter(listener);
  EXPECT_EQ(listener->interruptions, 2);
}

TEST(Thread, EndIsPermanentAndWaitsForEverythingTheThreadHolds) {
  for (int round = 0; round < 50; ++round) {
    const auto listener = Make<Listener>();
    bool runnable_gone = false;
    int thrown = 0;
    const auto thread = Start([&, held = Make<Token>([&] { runnable_gone = true; })] {
      SetCurrentThreadValue(L"listener", Value(listener));
      for (const Action action : {WaitForEver, CheckInterrupt, WaitForEver}) {
        thrown += CodeOf(action) == kInterrupted;
        CurrentThread::Get()->ClearInterrupt();
      }
    });
    thread->End();
    EXPECT_EQ(thrown, 3);
    EXPECT_TRUE(runnable_gone);
    EXPECT_NE(listener->ended_on, 0U);
  }
}

TEST(Thread, EndNeverWaitsForWhatCannotHappen) {
  Start([] {
    ThisThread()->End();
    EXPECT_EQ(CodeOf(CheckInterrupt), kInterrupted);
  })->Join();

  // Deferring lets a short wait through, but not an endless one.
  bool short_wait_passed = false;
  Start([&] {
    const auto scope = CurrentThread::Get()->DeferInterrupts();
    ThisThread()->End();
    short_wait_passed = CodeOf([] { Mt::SleepFor(0); }) == 0;
    WaitForEver();
  })->Join();
  EXPECT_TRUE(short_wait_passed);

  FacePtr<Mt::Thread> rivals[2];
  const Signal both_known;
  for (int i = 0; i < 2; ++i) {
    rivals[i] = Start([&, i] {
      both_known.Wait();
      rivals[1 - i]->End();
    });
  }
  both_known.Set();
  for (const auto& rival : rivals) rival->Join();
}

CHILD_PROGRAM(EndAtExit) {
  static Mt::Thread* const stuck = Start([] { Sleep(INFINITE); }).Detach();
  // This callback runs after Windows has killed the other threads.
  FlsSetValue(FlsAlloc([](void*) {
                stuck->End();
                TerminateProcess(GetCurrentProcess(), 7);
              }),
              stuck);
  ExitProcess(1);
}

TEST(Thread, EndDoesNotHangAtProcessExit) {
  EXPECT_EQ(ChildProcess::Start("EndAtExit").Wait(), 7U);
}

TEST(Thread, WaitersReuseASystemThreadAndInheritNothingFromIt) {
  const std::uint32_t default_language = Nls::InfraGetLangId();
  std::set<DWORD> system_threads;
  FacePtr<Mt::Thread> previous;
  for (int round = 0; round < 20; ++round) {
    const auto thread = Start<Mt::Waiter>([&] {
      system_threads.insert(GetCurrentThreadId());
      EXPECT_FALSE(IsSameObject(ThisThread(), previous));
      EXPECT_FALSE(CurrentThread::Get()->IsInterrupted());
      EXPECT_TRUE(GetCurrentThreadValue(L"name").empty());
      EXPECT_EQ(Nls::InfraGetLangId(), default_language);
      SetCurrentThreadValue(L"name", Value(1U));
      Object::CreateObject<Nls::Language::Creator>()->CreateLanguage(0x0405)->MakeCurrent();
      ThisThread()->End();
    });
    thread->Join();
    previous = thread;
  }
  EXPECT_EQ(system_threads.size(), 1U);
}

TEST(Thread, AThreadThatEndsAbandonsItsMutexes) {
  const auto mutex = Object::CreateObject<Win32::Mutex::Creator>()->Create({}, false, {}, {});
  const auto expect_abandoned = [&](const FacePtr<Mt::Thread>& thread) {
    thread->Join();
    // Sooner than a parked thread would give up waiting for work.
    EXPECT_EQ(WaitForSingleObject(mutex->GetHandle(), 8000), WAIT_ABANDONED);
    ReleaseMutex(mutex->GetHandle());
  };
  expect_abandoned(Start<Mt::Waiter>([&] { mutex->Wait(); }));
  expect_abandoned(Start([&] { WaitForSingleObject(mutex->GetHandle(), 0); }));
}

TEST(Thread, OneThatTheHostStartedLeavesNothingBehindAndHearsOfItsEnd) {
  struct Counter : Faces<CurrentThread::Notification> {
    void OnThreadAttach() override {}
    void OnThreadEnd() override { ++ended; }
    std::atomic<int> ended = 0;
  };
  const auto counter = Make<Counter>();
  const auto run_threads = [&](int count) {
    for (int i = 0; i < count; ++i) {
      std::thread([&] { SetCurrentThreadValue(L"counter", Value(counter)); }).join();
    }
  };
  constexpr int kThreads = 200;
  run_threads(10);  // What the library and the runtime keep once any thread has used them.
  const Census before;
  run_threads(kThreads);
  const Census after;
  EXPECT_EQ(counter->ended, kThreads + 10);
  // Each one used to leave two handles and some 6 KB.
  EXPECT_LT(after.handles, before.handles + 24);
  EXPECT_LT(after.memory, before.memory + 256 * 1024);
}

TEST(Language, IsCurrentOnOneThreadOnly) {
  const auto languages = Object::CreateObject<Nls::Language::Creator>();
  const LocalizedText table[] = {{1033, L"yes"}, {0x0407, L"ja"}, {}};
  languages->CreateLanguage(0x0407)->MakeCurrent();
  EXPECT_EQ(languages->GetCurrentLanguage()->GetLangId("test"), 0x0407U);
  EXPECT_STREQ(SelectLocalizedText(table), L"ja");
  Start([] { EXPECT_EQ(Nls::GetCurrentLangId(), GetUserDefaultUILanguage()); })->Join();

  languages->CreateLanguage(0x0405)->MakeCurrent();
  EXPECT_STREQ(SelectLocalizedText(table), L"yes");
  EXPECT_EQ(SelectLocalizedText(table + 2), nullptr);
}

}  // namespace
}  // namespace test
