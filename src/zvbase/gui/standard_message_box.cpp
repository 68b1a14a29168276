// Our message box behind the flags and the results of Windows' own.

#include <vector>

#include "dialog_host.h"
#include "message_box.h"
#include "zv/gui/common_dialogs.h"

namespace Gui {
namespace {

struct Button {
  std::int32_t id;
  DialogText caption;
};

constexpr Button kOk{IDOK, DialogText(L"OK")};
constexpr Button kCancel{IDCANCEL, DialogText(L"Cancel")};
constexpr Button kAbort{IDABORT, DialogText(L"&Abort")};
constexpr Button kRetry{IDRETRY, DialogText(L"&Retry")};
constexpr Button kIgnore{IDIGNORE, DialogText(L"&Ignore")};
constexpr Button kYes{IDYES, DialogText(L"&Yes")};
constexpr Button kNo{IDNO, DialogText(L"&No")};
constexpr Button kTryAgain{IDTRYAGAIN, DialogText(L"&Try again")};
constexpr Button kContinue{IDCONTINUE, DialogText(L"&Continue")};

std::vector<Button> GetButtons(std::uint32_t windows_flags) {
  switch (windows_flags & MB_TYPEMASK) {
    case MB_OK:
      return {kOk};
    case MB_OKCANCEL:
      return {kOk, kCancel};
    case MB_ABORTRETRYIGNORE:
      return {kAbort, kRetry, kIgnore};
    case MB_YESNOCANCEL:
      return {kYes, kNo, kCancel};
    case MB_YESNO:
      return {kYes, kNo};
    case MB_RETRYCANCEL:
      return {kRetry, kCancel};
    case MB_CANCELTRYCONTINUE:
      return {kCancel, kTryAgain, kContinue};
    default:
      return {};
  }
}

HICON GetIcon(std::uint32_t windows_flags) {
  switch (windows_flags & MB_ICONMASK) {
    case MB_ICONHAND:
      return LoadIconW(nullptr, IDI_HAND);
    case MB_ICONQUESTION:
      return LoadIconW(nullptr, IDI_QUESTION);
    case MB_ICONEXCLAMATION:
      return LoadIconW(nullptr, IDI_EXCLAMATION);
    case MB_ICONASTERISK:
      return LoadIconW(nullptr, IDI_ASTERISK);
    default:
      return nullptr;
  }
}

std::uint32_t GetBoxFlags(std::uint32_t windows_flags, HWND owner) {
  const std::uint32_t type = windows_flags & MB_TYPEMASK;
  const std::uint32_t default_button = windows_flags & MB_DEFMASK;
  const std::uint32_t modality = windows_flags & MB_MODEMASK;

  std::uint32_t flags = 0;
  if (type == MB_ABORTRETRYIGNORE || type == MB_YESNO) flags |= BoxFlags::kNoClose;
  if (default_button <= MB_DEFBUTTON4) {
    flags |= BoxFlags::DefaultButton(default_button / MB_DEFBUTTON2);
  }
  if (modality == MB_SYSTEMMODAL || (windows_flags & MB_TOPMOST)) flags |= BoxFlags::kTopmost;
  if (modality == MB_TASKMODAL && !owner) flags |= BoxFlags::kThreadModal;
  if (windows_flags & MB_HELP) flags |= BoxFlags::kHelp;
  if (windows_flags & MB_SETFOREGROUND) flags |= BoxFlags::kSetForeground;
  return flags;
}

}  // namespace

std::int32_t RunStandardMsgBox(HWND owner, const BaseString& text, const BaseString& caption,
                               std::uint32_t windows_flags) {
  const std::vector<Button> buttons = GetButtons(windows_flags);
  std::vector<BaseString> captions;
  captions.reserve(buttons.size());
  for (const Button& button : buttons) captions.emplace_back(button.caption.Get());

  const std::int32_t index = RunMsgBox({.owner = owner,
                                        .caption = caption,
                                        .text = text,
                                        .icon = GetIcon(windows_flags),
                                        .buttons = captions,
                                        .flags = GetBoxFlags(windows_flags, owner)});
  return index == CommonDialogs::kNoButton ? IDCANCEL : buttons[index].id;
}

}  // namespace Gui
