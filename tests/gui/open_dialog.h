#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "pixels.h"
#include "support/test.h"
#include "zv/gui/common_dialogs.h"

namespace test {

using Texts = std::vector<BaseString>;

/// The identifier of a message box's first button.
inline constexpr int kFirstButton = 1024;

inline FacePtr<Gui::CommonDialogs> Dialogs() { return Object::CreateObject<Gui::CommonDialogs>(); }

/// `Eventually`, while the calling thread's windows get their messages.
bool PumpUntil(const std::function<bool()>& condition);

BaseString TextOf(HWND window);
DWORD StyleOf(HWND window);
DWORD ExtendedStyleOf(HWND window);
/// In the coordinates of `parent`'s client area, else of the screen.
Gfx::Rect RectOf(HWND window, HWND parent = nullptr);
Gfx::Rect WorkArea();

/// A top-level window of the calling thread.
class TestWindow {
 public:
  explicit TestWindow(const Gfx::Rect& rect = {100, 200, 600, 500}, DWORD style = WS_VISIBLE,
                      DWORD extended_style = 0);

  HWND handle() const { return window_.get(); }

  /// From the last `WM_HELP`.
  std::optional<HELPINFO> help;

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);

  UniqueHandle<HWND, DestroyWindow> window_;
};

/// A dialog that a thread of its own has opened, and that the test works like its user.
/// What it does is posted, and so happens in order, but later.
class OpenDialog {
 public:
  /// Returns once `show` has made a dialog appear, in this process or in another.
  explicit OpenDialog(std::function<std::int64_t()> show, DWORD process = GetCurrentProcessId());
  ~OpenDialog();

  HWND window() const { return window_; }
  HWND Control(int id) const { return GetDlgItem(window_, id); }
  /// The visible children of that class, in the order in which they were made.
  std::vector<HWND> Controls(const wchar_t* window_class) const;
  Texts ButtonTexts() const;
  /// The icon that it shows, or null.
  HICON Icon() const;
  HWND Focus() const;

  void Post(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const;
  void Click(int id) const;
  void PressKey(int virtual_key) const;
  void Interrupt() const { thread_->Interrupt(); }

  /// Waits for `show` to end, and returns or throws what it did.
  std::int64_t Result() const;

 private:
  std::int64_t result_ = 0;
  Error error_;
  Mt::ScopedThread thread_;
  HWND window_ = nullptr;
};

}  // namespace test
