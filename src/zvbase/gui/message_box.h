#pragma once

#include <windows.h>

#include <cstdint>
#include <span>

#include "zv/runtime/base_string.h"

namespace Gui {

/// The arguments of `CommonDialogs::MsgBox`.
struct MsgBoxRequest {
  HWND owner = nullptr;
  BaseString caption;
  BaseString text;
  HICON icon = nullptr;
  std::span<const BaseString> buttons;
  std::uint32_t flags = 0;
  bool* checked = nullptr;
  BaseString check_box_text = {};
};

/// Does what `CommonDialogs::MsgBox` promises.
std::int32_t RunMsgBox(const MsgBoxRequest& request);

/// Does what `CommonDialogs::MessageBox` promises.
std::int32_t RunStandardMsgBox(HWND owner, const BaseString& text, const BaseString& caption,
                               std::uint32_t windows_flags);

}  // namespace Gui
