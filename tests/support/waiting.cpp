#include "support/waiting.h"

#include <windows.h>

#include <cstdlib>
#include <utility>
#include <vector>

#include "support/host.h"
#include "zv/runtime/impl.h"

namespace test {
namespace {

class FunctionRunnable : public Faces<Mt::Runnable> {
 public:
  explicit FunctionRunnable(std::function<void()> work) : work_(std::move(work)) {}

  void Run() override {
    try {
      work_();
    } catch (...) {
      if (Error::FromCurrentException().HasCode(ErrorCode::kInterrupted)) return;
      PrintCurrentException();
      TerminateProcess(GetCurrentProcess(), EXIT_FAILURE);
    }
  }

 private:
  const std::function<void()> work_;
};

}  // namespace

Signal::Signal() : event_(CreateEventW(nullptr, TRUE, FALSE, nullptr)) {}

void Signal::Set() const { SetEvent(event_.get()); }

bool Signal::IsSet() const { return WaitForSingleObject(event_.get(), 0) == WAIT_OBJECT_0; }

bool Signal::Wait() const {
  return WaitForSingleObject(event_.get(), kDeadlineMilliseconds) == WAIT_OBJECT_0;
}

bool Eventually(const std::function<bool()>& condition, std::uint32_t milliseconds) {
  const ULONGLONG deadline = GetTickCount64() + milliseconds;
  while (!condition()) {
    if (GetTickCount64() > deadline) return false;
    Sleep(2);
  }
  return true;
}

Mt::ScopedThread RunOnThread(std::function<void()> work) {
  return Mt::ScopedThread(Make<FunctionRunnable>(std::move(work)));
}

void RunOnThreads(int count, const std::function<void(int)>& work) {
  const Signal all_started;
  std::vector<Mt::ScopedThread> threads;
  threads.reserve(count);
  for (int index = 0; index < count; ++index) {
    threads.push_back(RunOnThread([&, index] {
      all_started.Wait();
      work(index);
    }));
  }
  all_started.Set();
  for (const Mt::ScopedThread& thread : threads) thread->Join();
}

}  // namespace test
