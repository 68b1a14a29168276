#include "zv/framework/message_monitor.h"

#include <windows.h>

#include <atomic>
#include <optional>

#include "condition.h"
#include "factories.h"
#include "observer_list.h"
#include "zv/framework/thread.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/unique_handle.h"

namespace Win32 {
namespace {

constexpr wchar_t kWindowClass[] = L"infzv2.MessageMonitor";

/// The window and its message loop. It is apart from the monitor because an observer may release
/// the monitor while the window procedure is still running.
class MessagePump : public Faces<Mt::Runnable, Mt::CurrentThread::Interrupter> {
 public:
  void Run() override {
    const UniqueHandle<HWND, DestroyWindow> window(MakeWindow());
    Announce(window.get(), GetLastError());
    if (!window) return;

    const auto thread = Mt::CurrentThread::Get();
    const auto registration = thread->AddInterrupter(FacePtr<Interrupter>(this));
    MSG message;
    while (!thread->IsInterrupted() && GetMessageW(&message, nullptr, 0, 0) != -1) {
      DispatchMessageW(&message);
    }
  }

  void Interrupt() override { PostMessageW(window_, WM_NULL, 0, 0); }

  /// Throws when the window could not be made.
  void WaitForWindow() {
    const std::lock_guard lock(mutex_);
    announced_.Wait(mutex_, [this] { return creation_error_.has_value(); });
    if (!window_) throw Error::FromSystemError(*creation_error_);
  }

  void Observe(UINT message, const FacePtr<MessageMonitor::Observer>& observer) {
    observers_.Add(observer, message);
  }
  HWND window() const { return window_; }
  void DenyQuery() { denied_ = true; }

 private:
  HWND MakeWindow() {
    WNDCLASSW window_class{};
    window_class.lpfnWndProc = &WindowProcedure;
    window_class.hInstance = static_cast<HINSTANCE>(Module::GetInstance());
    window_class.lpszClassName = kWindowClass;
    RegisterClassW(&window_class);  // Fails harmlessly from the second monitor on.

    // Not a message-only window: those get no broadcasts.
    HWND window = CreateWindowExW(WS_EX_TOOLWINDOW, kWindowClass, L"", WS_POPUP, 0, 0, 0, 0,
                                  nullptr, nullptr, window_class.hInstance, nullptr);
    if (window) SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
    return window;
  }

  void Announce(HWND window, DWORD error) {
    const std::lock_guard lock(mutex_);
    window_ = window;
    creation_error_ = error;
    announced_.NotifyAll();
  }

  static LRESULT CALLBACK WindowProcedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
    std::optional<LRESULT> answer;
    if (auto* const pump =
            reinterpret_cast<MessagePump*>(GetWindowLongPtrW(window, GWLP_USERDATA))) {
      IgnoreFailure([&] { answer = pump->Deliver(message, wparam, lparam); });
    }
    if (answer) return *answer;
    // The window goes with its monitor, not because somebody asks every window to close.
    return message == WM_CLOSE ? 0 : DefWindowProcW(window, message, wparam, lparam);
  }

  std::optional<LRESULT> Deliver(UINT message, WPARAM wparam, LPARAM lparam) {
    // An observer that sends a message can make another one arrive in the middle of this one.
    const ScopeExit restore([this, outer = denied_.exchange(false)] { denied_ = outer; });
    bool consumed = false;
    for (const auto& match : observers_.Select([&](UINT wanted) { return wanted == message; })) {
      IgnoreFailure([&] { consumed |= match.first->OnMessage(message, wparam, lparam); });
    }
    if (denied_) return BROADCAST_QUERY_DENY;
    if (consumed) return TRUE;
    return std::nullopt;
  }

  ObserverList<MessageMonitor::Observer, UINT> observers_;
  std::atomic<bool> denied_ = false;

  CriticalSection mutex_;  // Guards the two below until they have been announced.
  HWND window_ = nullptr;
  std::optional<DWORD> creation_error_;
  Condition announced_;
};

class MessageMonitorImpl : public Faces<MessageMonitor> {
 public:
  MessageMonitorImpl() { pump_->WaitForWindow(); }

  void Observe(std::uint32_t message, const FacePtr<Observer>& observer) override {
    pump_->Observe(message, observer);
  }
  void* GetWindowHandle() override { return pump_->window(); }
  void DenyQuery() override { pump_->DenyQuery(); }

 private:
  const FacePtr<MessagePump> pump_ = Make<MessagePump>();
  const Mt::ScopedThread thread_{pump_};
};

class MessageMonitorFactory : public Object::TableFactory<> {
 public:
  MessageMonitorFactory() {
    Offer<MessageMonitorImpl>(MessageMonitor::kClassId, [this] { return monitor_.Get(); });
  }

 private:
  WeakSingleton<MessageMonitorImpl> monitor_;
};

}  // namespace
}  // namespace Win32

FacePtr<BaseFace> MakeMessageMonitorFactory() {
  return Object::MakeFactory<Win32::MessageMonitorFactory>();
}
