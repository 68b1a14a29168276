#include "open_dialog.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

namespace test {
namespace {

// Xvfb has no window manager, and Wine would wait two seconds for one whenever a window closes.
[[maybe_unused]] const LSTATUS kWithoutWindowManager =
    RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Wine\\AppDefaults\\gui_tests.exe\\X11 Driver",
                    L"Managed", REG_SZ, L"N", sizeof(L"N"));

std::vector<HWND> FindWindows(HWND parent, const wchar_t* window_class) {
  std::vector<HWND> windows;
  const auto collect = [](HWND window, LPARAM list) {
    reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
    return TRUE;
  };
  EnumChildWindows(parent, collect, reinterpret_cast<LPARAM>(&windows));
  std::erase_if(windows, [&](HWND window) {
    wchar_t name[64] = {};
    GetClassNameW(window, name, std::size(name));
    return lstrcmpiW(name, window_class) != 0 || !IsWindowVisible(window);
  });
  return windows;
}

std::vector<HWND> FindDialogs(DWORD process) {
  std::vector<HWND> dialogs = FindWindows(GetDesktopWindow(), L"#32770");
  std::erase_if(dialogs, [&](HWND dialog) {
    DWORD its_process = 0;
    GetWindowThreadProcessId(dialog, &its_process);
    return its_process != process;
  });
  return dialogs;
}

Gfx::Rect ToRect(const RECT& rect) {
  return {rect.left, rect.top, rect.right - rect.left, rect.bottom - rect.top};
}

}  // namespace

bool PumpUntil(const std::function<bool()>& condition) {
  return Eventually([&] {
    for (MSG message; PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE);) DispatchMessageW(&message);
    return condition();
  });
}

BaseString TextOf(HWND window) {
  wchar_t text[1024] = {};
  SendMessageW(window, WM_GETTEXT, std::size(text), reinterpret_cast<LPARAM>(text));
  return text;
}

DWORD StyleOf(HWND window) { return GetWindowLongW(window, GWL_STYLE); }

DWORD ExtendedStyleOf(HWND window) { return GetWindowLongW(window, GWL_EXSTYLE); }

Gfx::Rect RectOf(HWND window, HWND parent) {
  RECT rect{};
  GetWindowRect(window, &rect);
  MapWindowPoints(nullptr, parent, reinterpret_cast<POINT*>(&rect), 2);
  return ToRect(rect);
}

Gfx::Rect WorkArea() {
  RECT area{};
  SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  return ToRect(area);
}

TestWindow::TestWindow(const Gfx::Rect& rect, DWORD style, DWORD extended_style)
    : window_(CreateWindowExW(extended_style, L"STATIC", L"", WS_POPUP | style, rect.x, rect.y,
                              rect.width, rect.height, nullptr, nullptr, nullptr, nullptr)) {
  SetWindowLongPtrW(handle(), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
  SetWindowLongPtrW(handle(), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(Procedure));
}

LRESULT CALLBACK TestWindow::Procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message != WM_HELP) return DefWindowProcW(window, message, wparam, lparam);
  reinterpret_cast<TestWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA))->help =
      *reinterpret_cast<const HELPINFO*>(lparam);
  return TRUE;
}

OpenDialog::OpenDialog(std::function<std::int64_t()> show, DWORD process) {
  const std::vector<HWND> earlier = FindDialogs(process);
  thread_ =
      RunOnThread([this, show = std::move(show)] { error_ = ErrorOf([&] { result_ = show(); }); });
  PumpUntil([&] {
    for (const HWND dialog : FindDialogs(process)) {
      if (std::count(earlier.begin(), earlier.end(), dialog) == 0) window_ = dialog;
    }
    return window_ || thread_->HasEnded();
  });
  if (window_) return;
  Result();
  throw std::runtime_error("no dialog appears");
}

OpenDialog::~OpenDialog() {
  Interrupt();
  PumpUntil([this] { return thread_->HasEnded(); });
}

std::vector<HWND> OpenDialog::Controls(const wchar_t* window_class) const {
  return FindWindows(window_, window_class);
}

Texts OpenDialog::ButtonTexts() const {
  Texts texts;
  for (const HWND button : Controls(L"BUTTON")) texts.push_back(TextOf(button));
  return texts;
}

HICON OpenDialog::Icon() const {
  const std::vector<HWND> statics = Controls(L"STATIC");
  if (statics.empty()) return nullptr;
  return reinterpret_cast<HICON>(SendMessageW(statics.front(), STM_GETICON, 0, 0));
}

HWND OpenDialog::Focus() const {
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  GetGUIThreadInfo(GetWindowThreadProcessId(window_, nullptr), &info);
  return info.hwndFocus;
}

void OpenDialog::Post(UINT message, WPARAM wparam, LPARAM lparam) const {
  PostMessageW(window_, message, wparam, lparam);
}

void OpenDialog::Click(int id) const {
  if (!Control(id)) throw std::runtime_error("there is no such control");
  PostMessageW(Control(id), BM_CLICK, 0, 0);
}

void OpenDialog::PressKey(int virtual_key) const { Post(WM_KEYDOWN, virtual_key); }

std::int64_t OpenDialog::Result() const {
  if (!PumpUntil([this] { return thread_->HasEnded(); })) {
    throw std::runtime_error("the dialog stays open");
  }
  if (!error_.empty()) throw Error(error_);
  return result_;
}

}  // namespace test
