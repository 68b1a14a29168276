#include "message_box.h"

#include <windowsx.h>

#include <vector>

#include "dialog_host.h"
#include "message_box_layout.h"
#include "zv/gui/common_dialogs.h"

namespace Gui {
namespace {

constexpr char kTag[] = "basegui";

constexpr DialogText kHelpCaption(L"Help");
constexpr DialogText kDefaultCheckBoxText(L"Don't display this message again");

/// The buttons' identifiers count up from here, and the check box has the next.
constexpr int kFirstButtonId = 1024;
/// The dialog ends with this, or with the number of its button counted from 1.
constexpr INT_PTR kClosed = -1;

/// A dialog without controls, menu, class of its own or title.
struct alignas(DWORD) EmptyTemplate {
  DLGTEMPLATE header;
  WORD menu = 0;
  WORD window_class = 0;
  WORD title = 0;
};

EmptyTemplate MakeTemplate(std::uint32_t flags) {
  DLGTEMPLATE header{};
  header.style = WS_POPUP | WS_VISIBLE | DS_NOIDLEMSG | DS_MODALFRAME;
  if (!(flags & BoxFlags::kNoClose)) header.style |= WS_SYSMENU;
  if (!(flags & BoxFlags::kNoCaption)) header.style |= WS_CAPTION;
  if (flags & BoxFlags::kTopmost) header.dwExtendedStyle |= WS_EX_TOPMOST;
  if (flags & BoxFlags::kAppWindow) header.dwExtendedStyle |= WS_EX_APPWINDOW;
  if (flags & BoxFlags::kToolWindow) header.dwExtendedStyle |= WS_EX_TOOLWINDOW;
  header.cx = header.cy = 100;
  return {header};
}

/// Disables the top-level windows that a box's flags name, for as long as it lives.
class DisabledWindows {
 public:
  explicit DisabledWindows(std::uint32_t flags) : whole_process_(flags & BoxFlags::kProcessModal) {
    if (!(flags & (BoxFlags::kThreadModal | BoxFlags::kProcessModal))) return;
    EnumWindows(Visit, reinterpret_cast<LPARAM>(this));
  }
  DisabledWindows(const DisabledWindows&) = delete;
  DisabledWindows& operator=(const DisabledWindows&) = delete;
  ~DisabledWindows() {
    for (const HWND window : windows_) EnableWindow(window, TRUE);
  }

 private:
  static BOOL CALLBACK Visit(HWND window, LPARAM self) noexcept {
    IgnoreFailure([&] { reinterpret_cast<DisabledWindows*>(self)->DisableIfOurs(window); });
    return TRUE;
  }

  void DisableIfOurs(HWND window) {
    DWORD process = 0;
    const DWORD thread = GetWindowThreadProcessId(window, &process);
    const bool is_ours =
        whole_process_ ? process == GetCurrentProcessId() : thread == GetCurrentThreadId();
    if (!is_ours || !IsWindowEnabled(window)) return;
    windows_.push_back(window);
    EnableWindow(window, FALSE);
  }

  const bool whole_process_;
  std::vector<HWND> windows_;
};

/// Drops the flags that cannot apply, and adds the one that keeps an ownerless box in sight.
MsgBoxRequest Normalize(MsgBoxRequest request) {
  if (request.buttons.empty()) request.flags &= ~BoxFlags::kNoClose;
  if (!IsWindow(request.owner)) {
    request.owner = nullptr;
    request.flags = (request.flags | BoxFlags::kTopmost) & ~BoxFlags::kHelp;
  }
  if (request.check_box_text.empty()) request.check_box_text = kDefaultCheckBoxText.Get();
  return request;
}

class MsgBoxImpl final : public DialogImpl {
 public:
  explicit MsgBoxImpl(const MsgBoxRequest& request) : request_(Normalize(request)) {}

  std::int32_t Run() {
    const EmptyTemplate dialog_template = MakeTemplate(request_.flags);
    const DisabledWindows disabled(request_.flags);
    const auto result = static_cast<int>(RunModal(&dialog_template.header, request_.owner));
    if (result == kClosed || result > button_count()) return CommonDialogs::kNoButton;
    if (result <= 0) throw Error::WithInternalLayer("msgbox-fail %d", kTag, result);
    return result - 1;
  }

 private:
  bool HasFlag(std::uint32_t flag) const { return request_.flags & flag; }
  int button_count() const { return static_cast<int>(request_.buttons.size()); }
  int default_button() const {
    return static_cast<int>(request_.flags >> BoxFlags::kDefaultButtonShift);
  }

  Answer OnMessage(const Message& message) override {
    switch (message.id) {
      case WM_INITDIALOG:
        return Initialize();
      case WM_ERASEBKGND:
        Paint(reinterpret_cast<HDC>(message.wparam));
        return TRUE;
      case WM_COMMAND:
        if (HIWORD(message.wparam) != BN_CLICKED) return std::nullopt;
        OnClicked(LOWORD(message.wparam));
        return 0;
      default:
        return std::nullopt;
    }
  }

  /// Returns whether Windows is to choose the control that has the focus.
  bool Initialize() {
    SetFont(font_.handle());
    SetText(request_.caption.c_str());
    const RECT work_area = GetWorkArea();
    const MsgBoxLayout layout(CreateControls(), font_, work_area);
    PlaceControls(layout);
    PlaceWindow(layout.client(), work_area);

    ShowWindow(handle_, SW_RESTORE);
    if (HasFlag(BoxFlags::kSetForeground)) SetForegroundWindow(handle_);
    if (default_button() >= button_count()) return true;
    SetFocus(buttons_[default_button()].handle());
    return false;
  }

  MsgBoxLayout::Parts CreateControls() {
    MsgBoxLayout::Parts parts;
    parts.text = request_.text.view();
    if (request_.icon) {
      icon_ = CreateControl(L"STATIC", L"", SS_ICON, 0);
      icon_.SetIcon(request_.icon);  // Which gives the control the icon's size.
      const RECT rect = icon_.GetWindowRect();
      parts.icon = {WidthOf(rect), HeightOf(rect)};
    }
    if (request_.checked != nullptr) {
      check_box_ = CreateControl(L"BUTTON", request_.check_box_text.c_str(),
                                 WS_TABSTOP | BS_CHECKBOX, kFirstButtonId + button_count());
      ShowCheckMark();
      parts.check_box = request_.check_box_text.view();
    }

    const auto add_button = [&](const wchar_t* caption, DWORD style, int id) {
      buttons_.push_back(CreateControl(L"BUTTON", caption, WS_TABSTOP | style, id));
      parts.buttons.emplace_back(caption);
    };
    for (int index = 0; index < button_count(); ++index) {
      add_button(request_.buttons[index].c_str(),
                 index == default_button() ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON,
                 kFirstButtonId + index);
    }
    if (HasFlag(BoxFlags::kHelp)) add_button(kHelpCaption.Get(), BS_PUSHBUTTON, IDHELP);
    return parts;
  }

  CWindow CreateControl(const wchar_t* window_class, const wchar_t* text, DWORD style, int id) {
    const CWindow control = CreateChild(window_class, text, WS_VISIBLE | style, id);
    control.SetFont(font_.handle());
    return control;
  }

  void PlaceControls(const MsgBoxLayout& layout) {
    text_rect_ = layout.text();
    if (icon_) icon_.Place(layout.icon());
    if (check_box_) check_box_.Place(layout.check_box());
    for (int index = 0; const CWindow& button : buttons_) button.Place(layout.button(index++));
  }

  void PlaceWindow(SIZE client, const RECT& work_area) {
    const RECT outer = GetWindowRect();
    const RECT inner = GetClientRect();
    const SIZE size = {client.cx + WidthOf(outer) - WidthOf(inner),
                       client.cy + HeightOf(outer) - HeightOf(inner)};
    std::optional<RECT> owner_rect;
    if (const CWindow owner = GetVisibleOwner()) owner_rect = owner.GetWindowRect();
    Place(PositionMsgBox(size, owner_rect, work_area), SWP_NOREDRAW);
  }

  void Paint(HDC context) const {
    const RECT client = GetClientRect();
    const COLORREF old_color = SetBkColor(context, GetSysColor(COLOR_BTNFACE));
    ExtTextOutW(context, 0, 0, ETO_OPAQUE, &client, nullptr, 0, nullptr);
    SetBkColor(context, old_color);
    font_.Draw(context, request_.text.view(), text_rect_);
  }

  void OnClicked(int id) {
    if (id == IDCANCEL) {
      if (!HasFlag(BoxFlags::kNoClose)) EndDialog(handle_, kClosed);
    } else if (id == IDHELP) {
      AskOwnerForHelp();
    } else if (id >= kFirstButtonId + button_count()) {
      if (!request_.checked) return;
      *request_.checked = !*request_.checked;
      ShowCheckMark();
    } else if (id >= kFirstButtonId) {
      EndDialog(handle_, id - kFirstButtonId + 1);
    }
  }

  void ShowCheckMark() const {
    check_box_.Send(BM_SETCHECK, *request_.checked ? BST_CHECKED : BST_UNCHECKED);
  }

  void AskOwnerForHelp() const {
    if (!IsWindow(request_.owner)) return;
    const DWORD mouse = GetMessagePos();
    HELPINFO info{};
    info.cbSize = sizeof(info);
    info.iContextType = HELPINFO_WINDOW;
    info.iCtrlId = IDHELP;
    info.hItemHandle = GetChild(IDHELP).handle();
    info.MousePos = {GET_X_LPARAM(mouse), GET_Y_LPARAM(mouse)};
    CWindow(request_.owner).Send(WM_HELP, 0, &info);
  }

  const MsgBoxRequest request_;
  const MessageFont font_;  // Its own, so that no other box can delete it meanwhile.
  CWindow icon_;
  RECT text_rect_{};
  CWindow check_box_;
  std::vector<CWindow> buttons_;  // The help button is the last.
};

}  // namespace

std::int32_t RunMsgBox(const MsgBoxRequest& request) { return MsgBoxImpl(request).Run(); }

}  // namespace Gui
