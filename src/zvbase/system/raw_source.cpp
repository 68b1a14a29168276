#include "raw_source.h"

#include <windows.h>
// After <windows.h>, which it needs and does not include.
#include <wtsapi32.h>

#include <utility>

#include "zv/framework/blocker.h"
#include "zv/framework/message_monitor.h"
#include "zv/framework/object_manager.h"
#include "zv/framework/service_runner.h"
#include "zv/framework/thread.h"
#include "zv/runtime/weak_ptr.h"
#include "zvbase/runtime/activation_context.h"
#include "zvbase/runtime/windows_version.h"

namespace Win32 {
namespace {

/// Registers the monitor's window for the notifications of all sessions, until it is destroyed.
/// As a thread it keeps trying: early in the boot the terminal services are not running yet.
class NotificationRegisterer : public Faces<Mt::Runnable> {
 public:
  explicit NotificationRegisterer(FacePtr<MessageMonitor> monitor) : monitor_(std::move(monitor)) {}
  ~NotificationRegisterer() {
    // At process exit the window has gone with its thread, and a call to a service could hang.
    if (registered_ && !Module::IsProcessExiting()) unregister_(window_);
  }

  bool IsAvailable() const { return register_ && unregister_; }

  bool TryRegister() {
    registered_ = register_(window_, NOTIFY_FOR_ALL_SESSIONS);
    return registered_;
  }

  void Run() override {
    do {
      Mt::SleepFor(kRetryMilliseconds);
    } while (!TryRegister());
  }

 private:
  using Register = decltype(WTSRegisterSessionNotification);
  using Unregister = decltype(WTSUnRegisterSessionNotification);

  static constexpr std::uint32_t kRetryMilliseconds = 1000;

  const FacePtr<MessageMonitor> monitor_;  // Keeps the window until it has been unregistered.
  HWND window_ = static_cast<HWND>(monitor_->GetWindowHandle());
  const LibraryHandle library_ = LoadIsolatedLibrary(L"WTSAPI32.dll");
  Register* const register_ =
      FindFunction<Register>(library_.get(), "WTSRegisterSessionNotification");
  Unregister* const unregister_ =
      FindFunction<Unregister>(library_.get(), "WTSUnRegisterSessionNotification");
  bool registered_ = false;
};

class SessionTicket : public Faces<BaseFace> {
 public:
  explicit SessionTicket(const FacePtr<MessageMonitor>& monitor)
      : registerer_(Make<NotificationRegisterer>(monitor)) {
    if (registerer_->IsAvailable() && !registerer_->TryRegister() &&
        WindowsVersion::Get() >= kWindowsXp) {
      retry_thread_ = Mt::ScopedThread(registerer_);
    }
  }

 private:
  const FacePtr<NotificationRegisterer> registerer_;
  Mt::ScopedThread retry_thread_;
};

class DeviceNotification : public Faces<BaseFace> {
 public:
  DeviceNotification(void* window, const Binary& filter)
      : handle_(RegisterDeviceNotificationW(window, const_cast<std::uint8_t*>(filter.data()),
                                            DEVICE_NOTIFY_WINDOW_HANDLE)) {}
  ~DeviceNotification() {
    if (handle_ && !Module::IsProcessExiting()) UnregisterDeviceNotification(handle_);
  }

 private:
  HDEVNOTIFY handle_;  // Null when Windows refused.
};

class MessageRawSource : public Faces<RawSystemNotificationSource, MessageMonitor::Observer> {
 public:
  using RawObserver = RawSystemNotificationSource::Observer;

  void Subscribe() {
    for (const UINT message : {WM_POWERBROADCAST, WM_DEVICECHANGE, WM_WTSSESSION_CHANGE}) {
      monitor_->Observe(message, FacePtr<MessageMonitor::Observer>(this));
    }
  }

  void SetObserver(const FacePtr<RawObserver>& observer) override {
    const FacePtr<RawObserver> replaced = GetObserver();  // So that it cannot die under the lock.
    const std::lock_guard lock(mutex_);
    observer_ = observer;
  }

  FacePtr<BaseFace> GetSessionTicket() override {
    return ticket_.Get([this] { return Make<SessionTicket>(monitor_); });
  }

  FacePtr<BaseFace> RegisterDevice(const Binary& filter) override {
    return Make<DeviceNotification>(monitor_->GetWindowHandle(), filter);
  }

  bool OnMessage(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) override {
    const FacePtr<RawObserver> observer = GetObserver();
    if (!observer || !observer->OnRawNotification(message, wparam, lparam)) return false;
    monitor_->DenyQuery();
    return true;
  }

 private:
  FacePtr<RawObserver> GetObserver() {
    const std::lock_guard lock(mutex_);
    return observer_.Lock();
  }

  const FacePtr<MessageMonitor> monitor_ = Object::CreateObject<MessageMonitor>();
  WeakSingleton<SessionTicket> ticket_;

  CriticalSection mutex_;  // Guards observer_.
  WeakPtr<RawObserver> observer_;
};

}  // namespace

FacePtr<RawSystemNotificationSource> ChooseRawSource() {
  if (GetObjectManager()->HasClass(Scm::Runner::kClassId)) {
    const auto runner = Object::CreateObject<Scm::Runner>();
    if (runner->IsService()) {
      if (auto source = Query<RawSystemNotificationSource>(runner)) return source;
    }
  }
  auto source = Make<MessageRawSource>();
  source->Subscribe();
  return source;
}

}  // namespace Win32
