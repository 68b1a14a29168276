#include "zv/framework/event.h"

#include <windows.h>

#include <atomic>

#include "support/test.h"
#include "zv/framework/message_monitor.h"
#include "zv/runtime/cleanup.h"

namespace test {
namespace {

using Win32::MessageMonitor;

/// Counts its calls, and answers with what `action` returns.
struct Probe : Faces<Event::Observer, MessageMonitor::Observer> {
  explicit Probe(std::function<bool()> action = [] { return false; }) : action(std::move(action)) {}

  std::uint32_t Notify(const Event::Info& /*event*/) override { return ++calls, action(); }
  bool OnMessage(std::uint32_t /*message*/, std::uint64_t wparam, std::int64_t lparam) override {
    calls += wparam == 1 && lparam == -2;
    return action();
  }

  const std::function<bool()> action;
  std::atomic<int> calls = 0;
};

FacePtr<Probe> Answering(bool answer) {
  return Make<Probe>([answer] { return answer; });
}

TEST(EventSource, ANameCoversTheEventsBelowIt) {
  const std::pair<const wchar_t*, int> cases[] = {{L"a/bc", 1}, {L"a", 1},      {L"a/b", 0},
                                                  {L"a/", 0},   {L"a/bc/d", 0}, {L"A", 0}};
  for (const auto& [name, calls] : cases) {
    const auto source = Object::CreateObject<Event::Source>();
    const auto observer = Answering(true);
    source->Observe(observer, name, {});
    EXPECT_EQ(source->Notify({L"a/bc"}), static_cast<std::uint32_t>(calls));
    EXPECT_EQ(observer->calls, calls) << BaseString(name);
  }
}

TEST(EventSource, CollectsInOrderAndCanStopAtTheFirstHandler) {
  const auto source = Object::CreateObject<Event::Source>();
  const FacePtr<Probe> observers[] = {Answering(false), Answering(true), Answering(false)};
  for (std::uint32_t i = 0; i < 3; ++i) source->Observe(observers[i], L"a", Value(i));
  std::vector<Event::Registration> found;
  source->Collect(L"a/b", found);
  ASSERT_EQ(found.size(), 3U);
  EXPECT_EQ(found[2].data, Value(2U));

  EXPECT_EQ(source->NotifyCollected({L"a/b"}, true, found), 1U);
  EXPECT_EQ(observers[2]->calls, 0);
  EXPECT_EQ(source->NotifyCollected({L"a/b"}, false, found), 1U);
  EXPECT_EQ(observers[2]->calls, 1);
}

TEST(EventSource, ADeadObserversDataGoesWithTheNextCleanUpPass) {
  const auto source = Object::CreateObject<Event::Source>();
  bool data_released = false;
  source->Observe(Answering(true), L"a", Value(Make<Token>([&] { data_released = true; })));
  Cleanup::Manager::Get()->RunPass(false);
  EXPECT_TRUE(data_released);
  EXPECT_EQ(source->Notify({L"a"}), 0U);
}

TEST(MessageMonitor, ObserversAnswerTheirMessagesAndCannotBreakTheWindow) {
  auto monitor = Object::CreateObject<MessageMonitor>();
  EXPECT_EQ(Object::CreateObject<MessageMonitor>(), monitor);
  const auto window = static_cast<HWND>(monitor->GetWindowHandle());
  const auto send = [&](UINT message) { return SendMessageW(window, message, 1, -2); };

  const auto thrower = Make<Probe>([]() -> bool { throw std::logic_error("dropped"); });
  auto denier = Make<Probe>([&] { return monitor->DenyQuery(), true; });
  monitor->Observe(WM_APP, thrower);
  monitor->Observe(WM_APP, denier);
  EXPECT_EQ(send(WM_APP), BROADCAST_QUERY_DENY);
  EXPECT_EQ(send(WM_APP + 1), 0);
  EXPECT_EQ(denier->calls, 1);
  denier = nullptr;
  send(WM_CLOSE);
  EXPECT_EQ(send(WM_APP), 0);
  EXPECT_EQ(thrower->calls, 2);

  monitor = nullptr;
  EXPECT_FALSE(IsWindow(window));
}

TEST(MessageMonitor, AnObserverMayReleaseIt) {
  auto monitor = Object::CreateObject<MessageMonitor>();
  const auto window = static_cast<HWND>(monitor->GetWindowHandle());
  const auto releaser = Make<Probe>([&] { return monitor = nullptr, true; });
  monitor->Observe(WM_APP, releaser);
  EXPECT_EQ(SendMessageW(window, WM_APP, 0, 0), TRUE);
  EXPECT_TRUE(Eventually([&] { return !IsWindow(window); }));
}

}  // namespace
}  // namespace test
