#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>

inline int WidthOf(const RECT& rect) noexcept { return rect.right - rect.left; }
inline int HeightOf(const RECT& rect) noexcept { return rect.bottom - rect.top; }

/// The primary screen without its task bar.
RECT GetWorkArea() noexcept;

namespace ATL {

/// A window's handle, or null. It does not own the window.
class CWindow {
 public:
  CWindow() noexcept = default;
  explicit CWindow(HWND handle) noexcept : handle_(handle) {}

  HWND handle() const noexcept { return handle_; }
  explicit operator bool() const noexcept { return handle_ != nullptr; }

  /// A child of one pixel at the origin, of the class that the library's own manifest selects.
  /// Throws the Windows error.
  CWindow CreateChild(const wchar_t* window_class, const wchar_t* text, DWORD style,
                      std::uintptr_t id = 0, DWORD extended_style = 0,
                      void* parameter = nullptr) const;
  CWindow GetChild(int id) const noexcept { return CWindow(GetDlgItem(handle_, id)); }
  /// The owner, if it is something that a dialog can be placed over; else null.
  CWindow GetVisibleOwner() const noexcept;

  /// In screen coordinates.
  RECT GetWindowRect() const noexcept;
  RECT GetClientRect() const noexcept;
  /// Keeps the z-order. `flags` are further `SWP_` flags.
  void Place(const RECT& rect, UINT flags = 0) const noexcept;

  LRESULT Send(UINT message, WPARAM wparam = 0, LPARAM lparam = 0) const noexcept {
    return SendMessageW(handle_, message, wparam, lparam);
  }
  LRESULT Send(UINT message, WPARAM wparam, const void* lparam) const noexcept {
    return Send(message, wparam, reinterpret_cast<LPARAM>(lparam));
  }
  void SetText(const wchar_t* text) const noexcept { SetWindowTextW(handle_, text); }
  /// Does not redraw.
  void SetFont(HFONT font) const noexcept { Send(WM_SETFONT, reinterpret_cast<WPARAM>(font)); }
  /// For a static control.
  void SetIcon(HICON icon) const noexcept { Send(STM_SETICON, reinterpret_cast<WPARAM>(icon)); }

 protected:
  HWND handle_ = nullptr;
};

/// A modal dialog whose messages reach an object, from `WM_INITDIALOG` to `WM_NCDESTROY`.
class CDialogImpl : public CWindow {
 public:
  CDialogImpl(const CDialogImpl&) = delete;
  CDialogImpl& operator=(const CDialogImpl&) = delete;

 protected:
  struct Message {
    UINT id;
    WPARAM wparam;
    LPARAM lparam;
  };
  /// What a message is answered with; nothing leaves it to Windows.
  using Answer = std::optional<LRESULT>;

  CDialogImpl() = default;
  ~CDialogImpl() = default;

  /// `DialogBoxIndirectParamW`, with the window classes that the library's own manifest selects.
  INT_PTR DoModal(const DLGTEMPLATE* dialog_template, HWND owner, LPARAM parameter) noexcept;
  virtual Answer ProcessWindowMessage(const Message& message) noexcept = 0;

 private:
  static INT_PTR CALLBACK DialogProc(HWND window, UINT id, WPARAM wparam, LPARAM lparam) noexcept;

  LPARAM parameter_ = 0;
};

}  // namespace ATL
