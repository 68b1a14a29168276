/*
 * Checks the error dialog by its windows: texts, layout, the fold-out list of details, keys,
 * position, and when it is not shown at all. Most tests open it through one helper and then read
 * or click its controls. Clicks take effect later, so the tests pump messages until the text of
 * the details button has changed, and only then measure.
 */
#include <windows.h>
// After <windows.h>, which it needs and does not include.
#include <commctrl.h>

#include "open_dialog.h"
#include "zv/framework/language.h"

namespace test {
namespace {

using Gfx::Rect;

constexpr int kList = 5000;
constexpr int kDetails = 5001;
constexpr int kText = 5002;
constexpr int kIcon = 5003;

// The lambda outlives this call, so it captures by copy; a reference to the default error would be
// left dangling.
OpenDialog OpenError(const Error& error = Error::WithLayer(5), HWND owner = nullptr) {
  return OpenDialog([=] {
    Dialogs()->ShowError(error, owner);
    return 0;
  });
}

/// The header, then the cell of each row.
Texts ColumnOf(HWND list, int index) {
  wchar_t text[200] = {};
  LVCOLUMNW column{};
  column.mask = LVCF_TEXT;
  column.pszText = text;
  column.cchTextMax = std::size(text);
  ListView_GetColumn(list, index, &column);

  Texts texts = {text};
  for (int row = 0; row < ListView_GetItemCount(list); ++row) {
    ListView_GetItemText(list, row, index, text, std::size(text));
    texts.emplace_back(text);
  }
  return texts;
}

TEST(ErrorDialog, ShowsTheTextAndOneRowForEachLayer) {
  // Two layers in a row share code 5, and the list shows it only in the second of their rows,
  // leaving the first blank.
  Error error = Error::WithLayer(5, L"One");
  error.AddLayer(5, L"Two");
  error.AddLayer(7, L"Three");
  const OpenDialog dialog = OpenError(error);

  EXPECT_EQ(TextOf(dialog.window()), L"Zudavuzidar Software Error");
  EXPECT_EQ(dialog.Icon(), LoadIconW(nullptr, IDI_HAND));
  EXPECT_EQ(TextOf(dialog.Control(kText)), L"One\r\nTwo\r\nThree");
  EXPECT_EQ(ColumnOf(dialog.Control(kList), 0), (Texts{L"Code", L"", L"5", L"7"}));
  EXPECT_EQ(ColumnOf(dialog.Control(kList), 1), (Texts{L"Description", L"One", L"Two", L"Three"}));
}

TEST(ErrorDialog, WritesSmallCodesInDecimal) {
  Error error;
  // Decimal runs from -65535 to 1024. Above that come four hex digits up to 65535, then eight, and
  // -65536 is written as 0xffff0000.
  for (const int code : {0, 1024, 1025, 65535, 65536, -1, -65535, -65536})
    error.AddLayer(code, L"x");
  EXPECT_EQ(ColumnOf(OpenError(error).Control(kList), 0),
            (Texts{L"Code", L"0", L"1024", L"0x0401", L"0xffff", L"0x00010000", L"-1", L"-65535",
                   L"0xffff0000"}));
}

TEST(ErrorDialog, HasTheControlsOfItsResourceInAnyLanguage) {
  const OpenDialog dialog([] {
    // The language is switched in the same call that shows the dialog; the texts and the layout
    // must not follow it.
    Object::CreateObject<Nls::Language::Creator>()->CreateLanguage(0x0407)->MakeCurrent();
    Dialogs()->ShowError({}, nullptr);
    return 0;
  });
  const struct {
    int id;
    DWORD style;
    // Holds x, y, width and height, not four edges. MapDialogRect still converts it rightly, since
    // it scales left and right by one factor and top and bottom by the other.
    RECT units;
  } controls[] = {
      {kIcon, 0x50000003, {17, 18, 0, 0}},
      {IDOK, 0x50010001, {229, 63, 52, 14}},
      {kDetails, 0x50010000, {285, 63, 52, 14}},
      {kList, 0x50008005 | WS_DISABLED, {7, 86, 330, 72}},
      {kText, 0x50000804, {55, 11, 282, 49}},
  };
  // Taken by copy, because MapDialogRect writes the pixels over the units.
  for (auto [id, style, units] : controls) {
    // Windows turns a control's border into an extended style.
    EXPECT_EQ(StyleOf(dialog.Control(id)) & ~WS_BORDER, style) << id;
    MapDialogRect(dialog.window(), &units);
    Rect rect = RectOf(dialog.Control(id), dialog.window());
    if (id == kIcon) rect.width = rect.height = 0;  // It takes the size of its icon.
    EXPECT_EQ(rect, (Rect{units.left, units.top, units.right, units.bottom})) << id;
  }
  EXPECT_EQ(dialog.ButtonTexts(), (Texts{L"OK", L"&Details >>"}));
}

TEST(ErrorDialog, TheDetailsFoldOutAndIn) {
  const OpenDialog dialog = OpenError();
  const Rect collapsed = RectOf(dialog.window());
  const Rect list = RectOf(dialog.Control(kList));
  // The collapsed window ends exactly where the list begins, so the list is out of sight, and it
  // is disabled to keep the keyboard out as well.
  EXPECT_EQ(collapsed.y + collapsed.height, list.y);
  EXPECT_FALSE(IsWindowEnabled(dialog.Control(kList)));

  dialog.Click(kDetails);
  ASSERT_TRUE(PumpUntil([&] { return TextOf(dialog.Control(kDetails)) == L"&Details <<"; }));
  const Rect expanded = RectOf(dialog.window());
  // The height is compared with itself, so this line checks position and width; the next one
  // checks that the list fits in.
  EXPECT_EQ(expanded, (Rect{collapsed.x, collapsed.y, collapsed.width, expanded.height}));
  EXPECT_GT(expanded.y + expanded.height, list.y + list.height);
  EXPECT_TRUE(IsWindowEnabled(dialog.Control(kList)));

  dialog.Click(kDetails);
  ASSERT_TRUE(PumpUntil([&] { return TextOf(dialog.Control(kDetails)) == L"&Details >>"; }));
  EXPECT_EQ(RectOf(dialog.window()), collapsed);
  EXPECT_FALSE(IsWindowEnabled(dialog.Control(kList)));
}

TEST(ErrorDialog, EndsWithOkEnterOrEscape) {
  const OpenDialog clicked = OpenError();
  clicked.Click(IDOK);
  // The 0 comes from the lambda in OpenError after ShowError has returned, so it tells that the
  // dialog ended and not by which button.
  EXPECT_EQ(clicked.Result(), 0);
  for (const int key : {VK_RETURN, VK_ESCAPE}) {
    const OpenDialog dialog = OpenError();
    dialog.PressKey(key);
    EXPECT_EQ(dialog.Result(), 0);
  }
}

TEST(ErrorDialog, StaysAboveAllWindowsUnlessItHasAVisibleOwner) {
  // Has no WS_VISIBLE style. Like the desktop or no owner at all, it must not count as a window to
  // stay above.
  const TestWindow hidden({}, 0);
  const Rect work = WorkArea();
  for (const HWND owner : {HWND{}, GetDesktopWindow(), hidden.handle()}) {
    const OpenDialog dialog = OpenError(Error::WithLayer(5), owner);
    EXPECT_TRUE(ExtendedStyleOf(dialog.window()) & WS_EX_TOPMOST);
    EXPECT_EQ(StyleOf(dialog.window()) & 0x282, 0x282u);

    // It is placed by its full height.
    dialog.Click(kDetails);
    ASSERT_TRUE(PumpUntil([&] { return TextOf(dialog.Control(kDetails)) == L"&Details <<"; }));
    const Rect rect = RectOf(dialog.window());
    EXPECT_EQ(rect.x, work.x + (work.width - rect.width) / 2);
    // A third of the free height goes above: with 1000 pixels of work area and a dialog of 400, it
    // starts 200 down. Folding out does not move the window, so this place was chosen when it was
    // still collapsed.
    EXPECT_EQ(rect.y, work.y + (work.height - rect.height) / 3);
  }
  const TestWindow visible;
  EXPECT_FALSE(ExtendedStyleOf(OpenError({}, visible.handle()).window()) & WS_EX_TOPMOST);
}

TEST(ErrorDialog, IsNotShownForASilentError) {
  Error error = Error::WithLayer(5);
  // The silent code is added as the last layer, on top of one that would be shown by itself.
  error.AddLayer(ErrorCode::kSilent, {});
  // Any dialog would throw this.
  Mt::CurrentThread::Get()->GetThread()->Interrupt();
  EXPECT_EQ(CodeOf([&] { Dialogs()->ShowError(error, nullptr); }), 0u);
  // No dialog has used the interruption up, so it is cleared here, or the next test to open one on
  // this thread would fail.
  Mt::CurrentThread::Get()->ClearInterrupt();
}

}  // namespace
}  // namespace test
