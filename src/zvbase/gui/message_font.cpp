#include "message_font.h"

#include <algorithm>
#include <cstddef>

#include "window.h"

namespace Gui {
namespace {

constexpr UINT kTextStyle = DT_EXPANDTABS | DT_NOPREFIX | DT_EDITCONTROL;

void ReleaseScreen(HDC context) { ReleaseDC(nullptr, context); }

/// Wraps the text at a `width` other than 0.
SIZE CalculateSize(HDC context, std::wstring_view text, int width = 0) {
  RECT rect{0, 0, width, 0};
  DrawTextW(context, text.data(), static_cast<int>(text.size()), &rect,
            kTextStyle | DT_CALCRECT | (width != 0 ? DT_WORDBREAK : 0));
  return {WidthOf(rect), HeightOf(rect)};
}

/// Removes the first line from `text`, with its LF, CR or CR LF, and returns it without.
std::wstring_view TakeLine(std::wstring_view& text) {
  const std::wstring_view line = text.substr(0, text.find_first_of(L"\r\n"));
  text.remove_prefix(line.size());
  if (text.starts_with(L'\r')) text.remove_prefix(1);
  if (text.starts_with(L'\n')) text.remove_prefix(1);
  return line;
}

}  // namespace

MessageFont::MessageFont() noexcept {
  NONCLIENTMETRICSW metrics{};
  // Without the last field, which older versions of Windows refuse.
  metrics.cbSize = offsetof(NONCLIENTMETRICSW, iPaddedBorderWidth);
  SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, metrics.cbSize, &metrics, 0);
  font_ = decltype(font_)(CreateFontIndirectW(&metrics.lfMessageFont));
}

SIZE MessageFont::Measure(std::wstring_view text, int max_width) const noexcept {
  const UniqueHandle<HDC, ReleaseScreen> screen(GetDC(nullptr));
  const HGDIOBJ old_font = SelectObject(screen.get(), font_.get());
  const ScopeExit restore([&] { SelectObject(screen.get(), old_font); });

  const SIZE empty_line = {0, CalculateSize(screen.get(), L" ").cy};
  SIZE total{};
  for (std::wstring_view rest = text; !rest.empty();) {
    const std::wstring_view line = TakeLine(rest);
    const SIZE size = line.empty() ? empty_line : CalculateSize(screen.get(), line);
    if (max_width != 0 && size.cx > max_width) return CalculateSize(screen.get(), text, max_width);
    total = {std::max(total.cx, size.cx), total.cy + size.cy};
  }
  return total;
}

void MessageFont::Draw(HDC context, std::wstring_view text, RECT rect) const noexcept {
  if (text.empty()) return;
  const int saved = SaveDC(context);
  SelectObject(context, font_.get());
  SetTextColor(context, GetSysColor(COLOR_WINDOWTEXT));
  SetBkMode(context, TRANSPARENT);
  DrawTextW(context, text.data(), static_cast<int>(text.size()), &rect,
            kTextStyle | DT_WORDBREAK | DT_NOCLIP);
  RestoreDC(context, saved);
}

}  // namespace Gui
