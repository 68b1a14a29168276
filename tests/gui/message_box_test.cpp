#include <string>

#include "open_dialog.h"
#include "support/import_hook.h"

namespace test {
namespace {

using Gfx::Rect;
namespace Flags = Gui::BoxFlags;

struct Box {
  std::int32_t Show() const {
    return Dialogs()->MsgBox(owner, L"Caption", text, icon, buttons, flags, checked, check_text);
  }
  OpenDialog Open() const {
    return OpenDialog([box = *this] { return box.Show(); });
  }

  HWND owner = nullptr;
  BaseString text = L"Text";
  HICON icon = nullptr;
  Texts buttons = {L"A", L"B", L"C"};
  std::uint32_t flags = 0;
  bool* checked = nullptr;
  BaseString check_text = {};
};

OpenDialog OpenStandardBox(std::uint32_t flags, HWND owner = nullptr) {
  return OpenDialog([=] { return Dialogs()->MessageBox(owner, L"Text", L"Caption", flags); });
}

/// The size of one line in the user's message font.
Gfx::Size SizeOfLine(const std::wstring& line) {
  NONCLIENTMETRICSW metrics{};
  metrics.cbSize = sizeof(metrics);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof(metrics), &metrics, 0);
  const UniqueHandle<HFONT, DeleteObject> font(CreateFontIndirectW(&metrics.lfMessageFont));
  const UniqueHandle<HDC, DeleteDC> context(CreateCompatibleDC(nullptr));
  SelectObject(context.get(), font.get());
  SIZE size{};
  GetTextExtentPoint32W(context.get(), line.c_str(), static_cast<int>(line.size()), &size);
  return {size.cx, size.cy};
}

Rect ClientOf(const OpenDialog& dialog) {
  RECT client{};
  GetClientRect(dialog.window(), &client);
  return {0, 0, client.right, client.bottom};
}

Rect PlaceOf(const OpenDialog& dialog, int id) {
  return RectOf(dialog.Control(id), dialog.window());
}

/// The smallest rectangle around what the box paints in another colour than its background.
Rect PaintedTextOf(const OpenDialog& dialog) {
  const Gfx::Size size = ClientOf(dialog).size();
  const UniqueHandle<HBITMAP, DeleteObject> canvas(
      CreateBitmap(size.width, size.height, 1, 32, nullptr));
  const UniqueHandle<HDC, DeleteDC> context(CreateCompatibleDC(nullptr));
  SelectObject(context.get(), canvas.get());
  EXPECT_EQ(SendMessageW(dialog.window(), WM_ERASEBKGND, WPARAM(context.get()), 0), 1);

  const auto ink = EmptyBitmap(size);
  {
    const auto pixels = ink->Lock(true);
    const COLORREF background = GetSysColor(COLOR_BTNFACE);
    for (int y = 0; y < size.height; ++y) {
      for (int x = 0; x < size.width; ++x) {
        if (GetPixel(context.get(), x, y) != background) PixelOf(pixels, x, y) = kRed;
      }
    }
  }
  return InkOf(ink);
}

TEST(MsgBox, ReturnsTheIndexOfTheButton) {
  for (int index = 0; index < 3; ++index) {
    const OpenDialog dialog = Box().Open();
    EXPECT_EQ(TextOf(dialog.window()), L"Caption");
    dialog.Click(kFirstButton + index);
    EXPECT_EQ(dialog.Result(), index);
  }
}

TEST(MsgBox, EscapeAndTheCloseBoxEndItUnlessThatIsForbidden) {
  const struct {
    Box box;
    int result;
  } cases[] = {
      {{}, -1},
      {{.flags = Flags::kNoClose}, 2},
      {{.buttons = {}, .flags = Flags::kNoClose}, -1},
  };
  for (const auto& [box, result] : cases) {
    const OpenDialog escaped = box.Open();
    escaped.PressKey(VK_ESCAPE);
    escaped.Post(WM_COMMAND, kFirstButton + 2);
    EXPECT_EQ(escaped.Result(), result);
  }
  const OpenDialog closed = Box().Open();
  closed.Post(WM_SYSCOMMAND, SC_CLOSE);
  EXPECT_EQ(closed.Result(), -1);
}

TEST(MsgBox, AnEndMessageCountsAsTheSecondButtonIfThereIsOne) {
  for (const Texts& buttons : {Texts{}, Texts{L"A"}, Texts{L"A", L"B"}}) {
    const OpenDialog dialog = Box{.buttons = buttons}.Open();
    dialog.Post(RegisterWindowMessageW(Gui::kLogoffMessage));
    EXPECT_EQ(dialog.Result(), buttons.size() == 2 ? 1 : -1);
  }
}

TEST(MsgBox, TheDefaultButtonHasTheFocusAndAnswersEnter) {
  const OpenDialog dialog = Box{.flags = 1 << 16}.Open();
  EXPECT_TRUE(PumpUntil([&] { return dialog.Focus() == dialog.Control(kFirstButton + 1); }));
  EXPECT_EQ(StyleOf(dialog.Control(kFirstButton)), 0x50010000u);
  EXPECT_EQ(StyleOf(dialog.Control(kFirstButton + 1)), 0x50010001u);
  dialog.PressKey(VK_RETURN);
  EXPECT_EQ(dialog.Result(), 1);

  const OpenDialog without = Box{.flags = Flags::DefaultButton(3)}.Open();
  EXPECT_TRUE(PumpUntil([&] { return without.Focus() == without.Control(kFirstButton); }));
}

TEST(MsgBox, TheCheckBoxShowsAndChangesTheCallersFlag) {
  constexpr int kCheckBox = kFirstButton + 3;
  for (const int clicks : {0, 1, 2}) {
    bool checked = true;
    const OpenDialog dialog = Box{.checked = &checked, .check_text = clicks ? L"Mine" : L""}.Open();
    EXPECT_EQ(TextOf(dialog.Control(kCheckBox)),
              clicks ? L"Mine" : L"Don't display this message again");
    for (int click = 0; click <= clicks; ++click) {
      if (click != 0) dialog.Click(kCheckBox);
      EXPECT_TRUE(PumpUntil([&] {
        return IsDlgButtonChecked(dialog.window(), kCheckBox) == (click == 1 ? 0u : 1u);
      }));
    }
    dialog.Click(kFirstButton);
    EXPECT_EQ(dialog.Result(), 0);
    EXPECT_EQ(checked, clicks != 1);
  }
}

TEST(MsgBox, IgnoresCommandsOfControlsThatItDoesNotHave) {
  const OpenDialog dialog = Box().Open();
  for (const int id : {IDOK, IDHELP, kFirstButton - 1, kFirstButton + 3, 0xFFFF}) {
    dialog.Post(WM_COMMAND, id);
  }
  dialog.Post(WM_COMMAND, MAKEWPARAM(kFirstButton, BN_SETFOCUS));
  dialog.Click(kFirstButton + 1);
  EXPECT_EQ(dialog.Result(), 1);
}

TEST(MsgBox, TheHelpButtonAsksTheOwner) {
  TestWindow owner;
  const OpenDialog dialog = OpenStandardBox(MB_OK | MB_HELP, owner.handle());
  EXPECT_EQ(dialog.ButtonTexts(), (Texts{L"OK", L"Help"}));
  dialog.Click(IDHELP);
  ASSERT_TRUE(PumpUntil([&] { return owner.help.has_value(); }));
  EXPECT_EQ(owner.help->cbSize, 40u);
  EXPECT_EQ(owner.help->iContextType, HELPINFO_WINDOW);
  EXPECT_EQ(owner.help->iCtrlId, IDHELP);
  EXPECT_EQ(owner.help->hItemHandle, dialog.Control(IDHELP));
  dialog.Click(kFirstButton);
  EXPECT_EQ(dialog.Result(), IDOK);

  const HWND gone = TestWindow().handle();
  for (const HWND nobody : {HWND{}, gone}) {
    EXPECT_EQ(OpenStandardBox(MB_OK | MB_HELP, nobody).ButtonTexts(), Texts{L"OK"});
  }
}

TEST(MsgBox, ItsFlagsChooseTheWindowsStyle) {
  const TestWindow owner;
  const struct {
    HWND owner;
    std::uint32_t flags;
    DWORD style, extended_style;
  } cases[] = {
      {owner.handle(), 0, 0x90C80180, 0},
      {nullptr, 0, 0x90C80180, WS_EX_TOPMOST},
      {owner.handle(), 0x108, 0x90C00180, WS_EX_TOPMOST},
      {owner.handle(), 0x210, 0x90080180, WS_EX_APPWINDOW},
      {owner.handle(), 0x20, 0x90C80180, WS_EX_TOOLWINDOW},
  };
  for (const auto& expected : cases) {
    const OpenDialog dialog = Box{.owner = expected.owner, .flags = expected.flags}.Open();
    // Windows adds some styles of its own.
    EXPECT_EQ(StyleOf(dialog.window()) & ~(WS_CLIPSIBLINGS | DS_3DLOOK), expected.style);
    EXPECT_EQ(
        ExtendedStyleOf(dialog.window()) & (WS_EX_TOPMOST | WS_EX_APPWINDOW | WS_EX_TOOLWINDOW),
        expected.extended_style);
  }
}

TEST(MsgBox, DisablesTheThreadsOrTheProcesssWindowsMeanwhile) {
  const struct {
    std::function<std::int32_t()> show;
    bool own_enabled, other_enabled;
  } cases[] = {
      {[] { return Box().Show(); }, true, true},
      {[] { return Box{.flags = Flags::kThreadModal}.Show(); }, false, true},
      {[] { return Box{.flags = Flags::kThreadModal | Flags::kProcessModal}.Show(); }, false,
       false},
      {[] { return Dialogs()->MessageBox(nullptr, {}, {}, MB_TASKMODAL); }, false, true},
  };
  const TestWindow other_threads;
  for (const auto& modality : cases) {
    HWND own_threads = nullptr;
    const OpenDialog dialog([&] {
      const TestWindow enabled;
      const TestWindow disabled({}, WS_DISABLED);
      own_threads = enabled.handle();
      EXPECT_EQ(CodeOf(modality.show), ErrorCode::kInterrupted);
      EXPECT_TRUE(IsWindowEnabled(enabled.handle()));
      EXPECT_FALSE(IsWindowEnabled(disabled.handle()));
      return 0;
    });
    EXPECT_EQ(IsWindowEnabled(own_threads), modality.own_enabled);
    EXPECT_EQ(IsWindowEnabled(other_threads.handle()), modality.other_enabled);
    dialog.Interrupt();
    dialog.Result();
    EXPECT_TRUE(IsWindowEnabled(other_threads.handle()));
  }
}

TEST(MsgBox, LaysOutIconTextCheckBoxAndButtons) {
  const std::wstring text(40, L'M');
  const auto [text_width, line] = SizeOfLine(text);
  const int button_height = std::max(20, line + 9);
  bool checked = false;
  const OpenDialog dialog =
      Box{.text = text.c_str(), .icon = LoadIconW(nullptr, IDI_QUESTION), .checked = &checked}
          .Open();

  const int width = 76 + text_width + 20;
  const int row_top = 48 + 2 * line + 20;
  EXPECT_EQ(ClientOf(dialog), (Rect{0, 0, width, row_top + button_height + 12}));
  EXPECT_EQ(RectOf(dialog.Controls(L"STATIC").at(0), dialog.window()), (Rect{20, 16, 32, 32}));
  EXPECT_EQ(PlaceOf(dialog, kFirstButton + 3), (Rect{76, 48 + line, width - 76, line}));
  for (int index = 0; index < 3; ++index) {
    EXPECT_EQ(PlaceOf(dialog, kFirstButton + index),
              (Rect{(width - 245) / 2 + 85 * index, row_top, 75, button_height}));
  }
  const Rect painted = PaintedTextOf(dialog);
  EXPECT_NEAR(painted.x, 76, 2);
  // Wine draws small letters a pixel narrower than it measures them.
  EXPECT_NEAR(painted.width, text_width - 20, 23);
  EXPECT_NEAR(painted.y + painted.height / 2.0, 32, 2);
}

TEST(MsgBox, ItsHeightFollowsTheLinesOfItsText) {
  const int line = SizeOfLine(L" ").height;
  const struct {
    const wchar_t* text;
    int row_top;
  } cases[] = {
      {L"", 12},
      {L"a", 36 + line},
      {L"a\n", 36 + line},
      {L"a\r\nb\r\n", 36 + 2 * line},
      {L"a\n\nb", 36 + 3 * line},
      {L"a\r\r\nb", 36 + 3 * line},
  };
  for (const auto& [text, row_top] : cases) {
    const OpenDialog dialog = Box{.text = text, .buttons = {L"A"}}.Open();
    EXPECT_EQ(PlaceOf(dialog, kFirstButton).y, row_top) << text;
    EXPECT_EQ(ClientOf(dialog).width, 200);
  }
}

TEST(MsgBox, LongTextWrapsAndManyButtonsCloseUp) {
  const int limit = std::max(600, WorkArea().width * 70 / 100);
  std::wstring words;
  while (SizeOfLine(words).width < limit * 5 / 2) words += L"word ";
  for (const HICON icon : {HICON{}, LoadIconW(nullptr, IDI_HAND)}) {
    const OpenDialog wrapped = Box{.text = words.c_str(), .icon = icon}.Open();
    EXPECT_LE(ClientOf(wrapped).width, limit);
    EXPECT_GT(ClientOf(wrapped).width, limit - SizeOfLine(L"word word").width);
    EXPECT_EQ(PlaceOf(wrapped, kFirstButton).y, 36 + 3 * SizeOfLine(words).height);
  }

  const int width = SizeOfLine(L"A rather long caption").width + 30;
  Texts captions(limit / width, L"A");
  captions.back() = L"A rather long caption";
  const OpenDialog crowded = Box{.buttons = captions}.Open();
  EXPECT_EQ(PlaceOf(crowded, kFirstButton + 1).x, 36 + width);
  EXPECT_EQ(ClientOf(crowded).width, limit / width * width + 72);
}

TEST(MsgBox, IsPlacedOverAVisibleOwnerAndInsideTheWorkArea) {
  const Rect work = WorkArea();
  const Rect inside{100, 200, 600, 500};
  const struct {
    Rect owner;
    DWORD style, extended_style;
    Rect centered_in;
  } cases[] = {
      {inside, WS_VISIBLE, 0, inside},
      {{-200, -100, 800, 700}, WS_VISIBLE, 0, {work.x, work.y, 600 - work.x, 600 - work.y}},
      {inside, 0, 0, work},
      {inside, WS_VISIBLE | WS_MINIMIZE, 0, work},
      {inside, WS_VISIBLE, WS_EX_TRANSPARENT, work},
  };
  for (const auto& [rect, style, extended_style, area] : cases) {
    const TestWindow owner(rect, style, extended_style);
    const Rect box = RectOf(Box{.owner = owner.handle()}.Open().window());
    EXPECT_EQ(box.x, area.x + (area.width - box.width) / 2);
    EXPECT_EQ(box.y, area.y + (area.height - box.height) / 3);
  }

  const TestWindow in_corner({work.x + work.width - 20, work.y, 20, 20});
  const Rect box = RectOf(Box{.owner = in_corner.handle()}.Open().window());
  EXPECT_EQ(box.x + box.width, work.x + work.width);
  EXPECT_EQ(box.y, work.y);
}

TEST(MsgBox, KeepsItsFontWhileAnotherThreadShowsABox) {
  const OpenDialog first = Box().Open();
  const auto font =
      reinterpret_cast<HFONT>(SendMessageW(first.Control(kFirstButton), WM_GETFONT, 0, 0));
  const Rect painted = PaintedTextOf(first);
  Box().Open();
  LOGFONTW description{};
  EXPECT_NE(GetObjectW(font, sizeof(description), &description), 0);
  EXPECT_EQ(PaintedTextOf(first), painted);

  first.Click(kFirstButton);
  first.Result();
  EXPECT_EQ(GetObjectW(font, sizeof(description), &description), 0);
}

TEST(MsgBox, ThrowsWhenWindowsCannotMakeIt) {
  {
    const ImportHook failing(
        "DialogBoxIndirectParamW", +[] { return INT_PTR{0}; });
    EXPECT_EQ(TextCodeOf([] { Box().Show(); }), L"msgbox-fail 0");
    EXPECT_EQ(TagOf([] { Box().Show(); }), L"basegui");
  }
  // Or its controls: without them this box could never be closed.
  const ImportHook failing(
      "CreateWindowExW", +[] {
        SetLastError(ERROR_NO_MORE_USER_HANDLES);
        return HWND{};
      });
  EXPECT_EQ(CodeOf([] { Box{.flags = Flags::kNoClose}.Show(); }),
            DWORD{ERROR_NO_MORE_USER_HANDLES});
}

TEST(StandardMessageBox, HasWindowsButtonsAndResults) {
  const struct {
    std::uint32_t type;
    Texts captions;
    std::vector<int> results;
    bool can_escape;
  } cases[] = {
      {MB_OK, {L"OK"}, {IDOK}, true},
      {MB_OKCANCEL, {L"OK", L"Cancel"}, {IDOK, IDCANCEL}, true},
      {MB_ABORTRETRYIGNORE,
       {L"&Abort", L"&Retry", L"&Ignore"},
       {IDABORT, IDRETRY, IDIGNORE},
       false},
      {MB_YESNOCANCEL, {L"&Yes", L"&No", L"Cancel"}, {IDYES, IDNO, IDCANCEL}, true},
      {MB_YESNO, {L"&Yes", L"&No"}, {IDYES, IDNO}, false},
      {MB_RETRYCANCEL, {L"&Retry", L"Cancel"}, {IDRETRY, IDCANCEL}, true},
      {MB_CANCELTRYCONTINUE,
       {L"Cancel", L"&Try again", L"&Continue"},
       {IDCANCEL, IDTRYAGAIN, IDCONTINUE},
       true},
      {7, {}, {}, true},
  };
  for (const auto& [type, captions, results, can_escape] : cases) {
    for (int button = kFirstButton; const int result : results) {
      const OpenDialog dialog = OpenStandardBox(type);
      dialog.Click(button++);
      EXPECT_EQ(dialog.Result(), result) << type;
    }
    const OpenDialog dialog = OpenStandardBox(type);
    EXPECT_EQ(TextOf(dialog.window()), L"Caption");
    EXPECT_EQ(dialog.ButtonTexts(), captions);
    dialog.PressKey(VK_ESCAPE);
    dialog.Post(WM_COMMAND, kFirstButton);
    EXPECT_EQ(dialog.Result(), can_escape ? IDCANCEL : results.front()) << type;
  }
}

TEST(StandardMessageBox, TranslatesIconDefaultButtonAndModality) {
  const struct {
    std::uint32_t flags;
    const wchar_t* icon;
    int default_button;
    bool is_topmost;
  } cases[] = {
      {MB_ICONHAND | MB_DEFBUTTON2, IDI_HAND, 1, false},
      {MB_ICONQUESTION | MB_DEFBUTTON3 | MB_SYSTEMMODAL, IDI_QUESTION, 2, true},
      {MB_ICONEXCLAMATION | MB_TOPMOST, IDI_EXCLAMATION, 0, true},
      {MB_ICONASTERISK | MB_SETFOREGROUND, IDI_ASTERISK, 0, false},
      {MB_USERICON | 0x500 | MB_MODEMASK, nullptr, 0, false},
  };
  const TestWindow owner;
  for (const auto& [flags, icon, default_button, is_topmost] : cases) {
    const OpenDialog dialog = OpenStandardBox(MB_YESNOCANCEL | flags, owner.handle());
    EXPECT_EQ(dialog.Icon(), icon ? LoadIconW(nullptr, icon) : nullptr) << flags;
    EXPECT_TRUE(StyleOf(dialog.Control(kFirstButton + default_button)) & BS_DEFPUSHBUTTON) << flags;
    EXPECT_EQ((ExtendedStyleOf(dialog.window()) & WS_EX_TOPMOST) != 0, is_topmost) << flags;
  }
}

}  // namespace
}  // namespace test
