#pragma once

#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <stdexcept>
#include <utility>
#include <vector>

#include "support/test.h"
#include "zv/framework/event.h"
#include "zv/runtime/critical_section.h"
#include "zv/runtime/scope_guards.h"

namespace test {

using Names = std::vector<BaseString>;
using Values = std::map<BaseString, Value>;

/// Keeps the events that reach it, after `react` has had them.
class Recorder : public Faces<Event::Observer> {
 public:
  explicit Recorder(std::function<void()> react = [] {}) : react_(std::move(react)) {}

  std::uint32_t Notify(const Event::Info& event) override {
    const ScopeExit keep([&] {
      const std::lock_guard lock(mutex_);
      events_.push_back(event);
    });
    react_();
    return answer;
  }

  /// Waits for the oldest event, and takes it.
  Event::Info Take() {
    if (!Eventually([this] { return HasEvents(); })) throw std::runtime_error("no event came");
    const std::lock_guard lock(mutex_);
    Event::Info event = events_.front();
    events_.pop_front();
    return event;
  }

  /// Takes the events that have come so far.
  Names TakeNames() {
    Names names;
    while (HasEvents()) names.push_back(Take().name);
    return names;
  }

  std::uint32_t answer = 0;

 private:
  bool HasEvents() {
    const std::lock_guard lock(mutex_);
    return !events_.empty();
  }

  const std::function<void()> react_;
  CriticalSection mutex_;  // Guards events_.
  std::deque<Event::Info> events_;
};

inline FacePtr<Recorder> MakeThrowingRecorder() {
  return Make<Recorder>([] { throw Error::WithInternalLayer("observer-failed", "test"); });
}

/// Counts the threads that the calling thread starts from now on, until each has ended.
class ThreadCounter : public Faces<Mt::CurrentThread::Notification> {
 public:
  static FacePtr<ThreadCounter> Start() {
    auto counter = Make<ThreadCounter>();
    SetCurrentThreadValue(L"TID_Test::ThreadCounter", Value(counter));
    return counter;
  }

  int running() const { return running_; }

  void OnThreadAttach() override {
    ++running_;
    SetCurrentThreadValue(L"TID_Test::Counted",
                          Value(Make<Token>([self = FacePtr(this)] { --self->running_; })));
  }
  void OnThreadEnd() override {}

 private:
  std::atomic<int> running_ = 0;
};

}  // namespace test
