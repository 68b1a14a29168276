#pragma once

#include <windows.h>

#include <optional>
#include <string_view>
#include <vector>

#include "message_font.h"

namespace Gui {

/// Where the parts of a message box go, in pixels of its client area.
class MsgBoxLayout {
 public:
  struct Parts {
    std::optional<SIZE> icon;
    std::wstring_view text;
    std::optional<std::wstring_view> check_box;
    std::vector<std::wstring_view> buttons;
  };

  MsgBoxLayout(const Parts& parts, const MessageFont& font, const RECT& work_area);

  SIZE client() const { return client_; }
  const RECT& icon() const { return icon_; }
  const RECT& text() const { return text_; }
  const RECT& check_box() const { return check_box_; }
  RECT button(int index) const;

 private:
  // The parts are added from the top down.
  void AddIcon(SIZE size);
  void AddText(SIZE size, bool is_beside_icon);
  void AddCheckBox(int height);
  void AddButtons(int row_width);
  /// Makes the client area at least that large.
  void Reach(LONG right, LONG bottom);

  SIZE client_;
  LONG content_left_;
  LONG content_bottom_ = 0;
  RECT icon_{};
  RECT text_{};
  RECT check_box_{};
  POINT button_row_{};
  SIZE button_size_;
  int button_gap_;
};

/// Where a box of that window size goes: over the part of `owner` that is in the work area or,
/// without one, over all of that; in the middle, and with a third of the free height above it.
RECT PositionMsgBox(SIZE size, const std::optional<RECT>& owner, const RECT& work_area);

}  // namespace Gui
