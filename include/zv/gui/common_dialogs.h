#pragma once

#include <cstdint>
#include <vector>

#include "zv/runtime/base_string.h"
#include "zv/runtime/face_ptr.h"

#pragma push_macro("MessageBox")
#undef MessageBox

namespace Gui {

/// The flags of `CommonDialogs::MsgBox`.
namespace BoxFlags {
/// Disables the calling thread's top-level windows while the box is open.
inline constexpr std::uint32_t kThreadModal = 0x1;
/// The same for those of the whole process.
inline constexpr std::uint32_t kProcessModal = 0x2;
inline constexpr std::uint32_t kSetForeground = 0x4;
/// A box without an owner always is.
inline constexpr std::uint32_t kTopmost = 0x8;
inline constexpr std::uint32_t kAppWindow = 0x10;
inline constexpr std::uint32_t kToolWindow = 0x20;
/// No system menu, and Escape does nothing. Ignored for a box without buttons.
inline constexpr std::uint32_t kNoClose = 0x100;
inline constexpr std::uint32_t kNoCaption = 0x200;
/// A button that sends `WM_HELP` to the owner. Ignored for a box without one.
inline constexpr std::uint32_t kHelp = 0x1000;

inline constexpr int kDefaultButtonShift = 16;
constexpr std::uint32_t DefaultButton(std::uint16_t index) {
  return std::uint32_t{index} << kDefaultButtonShift;
}
}  // namespace BoxFlags

/// The names of registered window messages. Like `WM_ENDSESSION`, they end any of these dialogs.
inline constexpr wchar_t kLogoffMessage[] = L"QSHome::LogoffMessage";
inline constexpr wchar_t kCancelDialogMessage[] = L"QSZV::CancelDialog";
/// The text of a hidden "EDIT" child by which other programs recognise these dialogs.
inline constexpr wchar_t kDialogMarker[] = L"QSZV:HidCt564";

/// The standard dialogs. They are modal and run on the calling thread or, through a proxy, on the
/// serving one. Interrupting that thread closes the dialog and throws `ErrorCode::kInterrupted`.
/// An `owner` is an `HWND` or null.
struct CommonDialogs : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Gui::CommonDialogs";
  static constexpr wchar_t kClassId[] = L"CID_Gui::CommonDialogs";

  static constexpr std::int32_t kNoButton = -1;

  /// Shows the error's text and, on request, its layers; nothing if it has `ErrorCode::kSilent`.
  virtual void ShowError(const Error& error, void* owner) = 0;
  /// `MsgBox` with the arguments, the `MB_` flags and the result of Windows' own message box.
  /// A box that ends without a button gives `IDCANCEL`.
  virtual std::int32_t MessageBox(void* owner, const BaseString& text, const BaseString& caption,
                                  std::uint32_t flags) = 0;
  /// Returns the index of the button that was pressed, or `kNoButton`. A message that ends dialogs
  /// counts as a press of the second button, if there is one. Throws "msgbox-fail %d".
  ///
  /// `icon` is an `HICON` or null; a proxy leaves it out. Unless `checked` is null it is the state
  /// of a check box, whose text defaults to "Don't display this message again".
  virtual std::int32_t MsgBox(void* owner, const BaseString& caption, const BaseString& text,
                              void* icon, const std::vector<BaseString>& buttons,
                              std::uint32_t flags, bool* checked,
                              const BaseString& check_box_text) = 0;

  // What the macro of <windows.h> turns a call of `MessageBox` into.
  std::int32_t MessageBoxA(void* owner, const BaseString& text, const BaseString& caption,
                           std::uint32_t flags) {
    return MessageBox(owner, text, caption, flags);
  }
  std::int32_t MessageBoxW(void* owner, const BaseString& text, const BaseString& caption,
                           std::uint32_t flags) {
    return MessageBox(owner, text, caption, flags);
  }
};

}  // namespace Gui

#pragma pop_macro("MessageBox")
