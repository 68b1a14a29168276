/*
 * Wraps window handles and runs modal dialogs whose messages go to an object. DoModal keeps the
 * caller's parameter in the object and sends the object's own address through Windows instead.
 * DialogProc stores that address in the window at WM_INITDIALOG, and hands later messages to
 * ProcessWindowMessage through it. Children and dialogs are created while an ActivationScope
 * lives, since the manifest in force at that moment selects their classes.
 */
#include "window.h"

#include "zv/runtime/error.h"
#include "zvbase/runtime/activation_context.h"

RECT GetWorkArea() noexcept {
  RECT area{};
  if (SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) return area;
  return {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
}

namespace ATL {
namespace {

/// Whether a dialog procedure returns the message's answer itself, not whether it has one.
bool IsAnsweredDirectly(UINT message) {
  return message == WM_INITDIALOG || message == WM_COMPAREITEM || message == WM_VKEYTOITEM ||
         message == WM_CHARTOITEM || message == WM_QUERYDRAGICON ||
         (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC);
}

}  // namespace

CWindow CWindow::CreateChild(const wchar_t* window_class, const wchar_t* text, DWORD style,
                             std::uintptr_t id, DWORD extended_style, void* parameter) const {
  const ActivationScope scope;
  // For a child window the menu argument carries the control's id, by which GetChild finds it
  // later.
  const CWindow child(CreateWindowExW(extended_style, window_class, text, WS_CHILD | style, 0, 0, 1,
                                      1, handle_, reinterpret_cast<HMENU>(id), nullptr, parameter));
  if (!child) throw Error::FromLastError(window_class);
  return child;
}

CWindow CWindow::GetVisibleOwner() const noexcept {
  const HWND owner = GetWindow(handle_, GW_OWNER);
  const bool is_visible = owner && owner != GetDesktopWindow() && IsWindowVisible(owner) &&
                          !IsIconic(owner) &&
                          !(GetWindowLongW(owner, GWL_EXSTYLE) & WS_EX_TRANSPARENT);
  return CWindow(is_visible ? owner : nullptr);
}

RECT CWindow::GetWindowRect() const noexcept {
  RECT rect{};
  ::GetWindowRect(handle_, &rect);
  return rect;
}

RECT CWindow::GetClientRect() const noexcept {
  RECT rect{};
  ::GetClientRect(handle_, &rect);
  return rect;
}

void CWindow::Place(const RECT& rect, UINT flags) const noexcept {
  // The right and bottom edges lie outside: {10, 20, 110, 70} becomes 100 by 50 pixels at (10,
  // 20).
  SetWindowPos(handle_, nullptr, rect.left, rect.top, WidthOf(rect), HeightOf(rect),
               SWP_NOZORDER | flags);
}

INT_PTR CDialogImpl::DoModal(const DLGTEMPLATE* dialog_template, HWND owner,
                             LPARAM parameter) noexcept {
  parameter_ = parameter;
  const ActivationScope scope;
  return DialogBoxIndirectParamW(static_cast<HINSTANCE>(Module::GetInstance()), dialog_template,
                                 owner, DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK CDialogImpl::DialogProc(HWND window, UINT id, WPARAM wparam,
                                         LPARAM lparam) noexcept {
  auto* dialog = reinterpret_cast<CDialogImpl*>(GetWindowLongPtrW(window, DWLP_USER));
  if (!dialog) {
    // Windows sends some messages, such as WM_SETFONT, before WM_INITDIALOG, when no object is
    // known yet.
    if (id != WM_INITDIALOG) return FALSE;
    SetWindowLongPtrW(window, DWLP_USER, lparam);
    dialog = reinterpret_cast<CDialogImpl*>(lparam);
    dialog->handle_ = window;
    lparam = dialog->parameter_;
  }

  const Answer answer = dialog->ProcessWindowMessage({id, wparam, lparam});
  // Cleared only after the handler has run, so that it can still use the window in its last
  // message.
  if (id == WM_NCDESTROY) dialog->handle_ = nullptr;
  if (!answer) return FALSE;
  if (IsAnsweredDirectly(id)) return *answer;
  // Written after the handler returns, because messages nested in it may use the same slot. An
  // answer of 0 also gets here and counts as handled.
  SetWindowLongPtrW(window, DWLP_MSGRESULT, *answer);
  return TRUE;
}

}  // namespace ATL
