#include "message_box_layout.h"

#include <algorithm>

#include "window.h"

namespace Gui {
namespace {

constexpr SIZE kSmallestClient = {200, 20};
constexpr SIZE kMargin = {20, 16};
/// A box may grow this wide, or to this share of the work area if that is more.
constexpr int kWidthLimit = 600;
constexpr int kWidthLimitPercent = 70;

constexpr int kIconGap = 24;
constexpr int kNarrowestTextBesideIcon = 100;

constexpr SIZE kSmallestButton = {75, 20};
constexpr SIZE kButtonPadding = {30, 9};
constexpr int kButtonGap = 10;
constexpr SIZE kRowMargin = {36, 12};
constexpr int kGapAboveRow = 20;

RECT RectAt(LONG x, LONG y, SIZE size) { return {x, y, x + size.cx, y + size.cy}; }

}  // namespace

MsgBoxLayout::MsgBoxLayout(const Parts& parts, const MessageFont& font, const RECT& work_area)
    : client_(kSmallestClient),
      content_left_(kMargin.cx),
      button_size_(kSmallestButton),
      button_gap_(kButtonGap) {
  int limit = std::max(kWidthLimit, WidthOf(work_area) * kWidthLimitPercent / 100);
  const int icon_width = parts.icon ? parts.icon->cx : 0;
  limit = std::max<int>(limit, icon_width + 2 * kMargin.cx);
  const bool is_beside_icon =
      parts.icon && limit - 2 * kMargin.cx - icon_width - kIconGap >= kNarrowestTextBesideIcon;

  for (const std::wstring_view caption : parts.buttons) {
    const SIZE size = font.Measure(caption);
    button_size_.cx = std::max(button_size_.cx, size.cx + kButtonPadding.cx);
    button_size_.cy = std::max(button_size_.cy, size.cy + kButtonPadding.cy);
  }
  const int count = static_cast<int>(parts.buttons.size());
  const auto row_width = [&] { return count * (button_size_.cx + button_gap_) - button_gap_; };
  if (row_width() + 2 * kRowMargin.cx > limit) {
    button_gap_ = 0;
    limit = std::max<int>(limit, row_width() + 2 * kRowMargin.cx);
  }

  if (parts.icon) AddIcon(*parts.icon);
  if (!parts.text.empty()) {
    const int max_width = limit - 2 * kMargin.cx - (is_beside_icon ? icon_width + kIconGap : 0);
    AddText(font.Measure(parts.text, max_width), is_beside_icon);
  }
  if (parts.check_box) AddCheckBox(font.Measure(*parts.check_box).cy);
  AddButtons(row_width());
  check_box_.right = client_.cx;
}

RECT MsgBoxLayout::button(int index) const {
  return RectAt(button_row_.x + index * (button_size_.cx + button_gap_), button_row_.y,
                button_size_);
}

void MsgBoxLayout::AddIcon(SIZE size) {
  icon_ = RectAt(kMargin.cx, kMargin.cy, size);
  content_bottom_ = icon_.bottom;
  Reach(icon_.right + kMargin.cx, icon_.bottom + kMargin.cy);
}

void MsgBoxLayout::AddText(SIZE size, bool is_beside_icon) {
  LONG top = content_bottom_ + kMargin.cy;
  if (is_beside_icon) {
    content_left_ = icon_.right + kIconGap;
    top = icon_.top + std::max<LONG>(0, HeightOf(icon_) - size.cy) / 2;
  }
  text_ = RectAt(content_left_, top, size);
  content_bottom_ = std::max(content_bottom_, text_.bottom);
  Reach(text_.right + kMargin.cx, text_.bottom + kMargin.cy);
}

void MsgBoxLayout::AddCheckBox(int height) {
  // Below an empty line. It gets its width when the box has its own.
  check_box_ = RectAt(content_left_, content_bottom_ + height, {0, height});
  content_bottom_ = check_box_.bottom;
  client_.cy += 2 * height;
}

void MsgBoxLayout::AddButtons(int row_width) {
  Reach(row_width + 2 * kRowMargin.cx, 0);
  button_row_ = {(client_.cx - row_width) / 2,
                 content_bottom_ == 0 ? kRowMargin.cy : content_bottom_ + kGapAboveRow};
  Reach(0, button_row_.y + button_size_.cy + kRowMargin.cy);
}

void MsgBoxLayout::Reach(LONG right, LONG bottom) {
  client_ = {std::max(client_.cx, right), std::max(client_.cy, bottom)};
}

RECT PositionMsgBox(SIZE size, const std::optional<RECT>& owner, const RECT& work_area) {
  RECT area = work_area;
  if (owner) IntersectRect(&area, &*owner, &work_area);
  LONG x = (area.left + area.right - size.cx) / 2;
  LONG y = (2 * area.top + area.bottom - size.cy) / 3;
  if (owner) {
    // Not `std::clamp`: the box may be larger than the work area, and then keeps its top left.
    x = std::max(std::min(x, work_area.right - size.cx), work_area.left);
    y = std::max(std::min(y, work_area.bottom - size.cy), work_area.top);
  }
  return RectAt(x, y, size);
}

}  // namespace Gui
