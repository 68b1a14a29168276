#pragma once

#include <cstdint>

#include "zv/runtime/face_ptr.h"

namespace Win32 {

/// A hidden top-level window with a thread of its own, shared while anybody holds it.
struct MessageMonitor : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Win32::MessageMonitor";
  static constexpr wchar_t kClassId[] = L"CID_Win32::MessageMonitor";

  struct Observer : BaseFace {
    using Base = BaseFace;
    static constexpr wchar_t kId[] = L"IID_Win32::MessageMonitor::Observer";

    /// Called on the window's thread. True keeps the message from the default window procedure.
    /// What it throws is dropped.
    virtual bool OnMessage(std::uint32_t message, std::uint64_t wparam, std::int64_t lparam) = 0;
  };

  /// Registers `observer` for one message number, without keeping it alive.
  virtual void Observe(std::uint32_t message, const FacePtr<Observer>& observer) = 0;
  /// The window's `HWND`.
  virtual void* GetWindowHandle() = 0;
  /// From inside an observer: answers the message with `BROADCAST_QUERY_DENY`, which refuses a
  /// query (to suspend, to remove a device) and means nothing to any other notification.
  virtual void DenyQuery() = 0;
};

}  // namespace Win32
