#pragma once

#include <windows.h>

#include <string_view>

#include "zv/runtime/unique_handle.h"

namespace Gui {

/// The font that the user has chosen for messages, as it is set when this is made.
class MessageFont {
 public:
  MessageFont() noexcept;

  HFONT handle() const noexcept { return font_.get(); }

  /// The size of `text` on the screen. It is wrapped only if a line is wider than a `max_width`
  /// other than 0. A line break at its very end adds no line.
  SIZE Measure(std::wstring_view text, int max_width = 0) const noexcept;
  /// Draws `text` into a rectangle of the size that `Measure` gave, in the colour of window text.
  void Draw(HDC context, std::wstring_view text, RECT rect) const noexcept;

 private:
  UniqueHandle<HFONT, DeleteObject> font_;
};

}  // namespace Gui
