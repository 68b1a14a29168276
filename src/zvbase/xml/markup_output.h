#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "text_streams.h"

namespace Xml {

/// Collects written XML in one buffer and hands it to a stream in pieces of a bounded size, each
/// a whole number of characters. Texts and values are escaped so that every XML reader reads them
/// back as they are, and a character that XML cannot carry is refused with "xml-writer-char".
class MarkupOutput {
 public:
  explicit MarkupOutput(StringWritingStream& stream);

  /// Written as it stands.
  void Markup(std::wstring_view markup) {
    text_ += markup;
    brackets_ = 0;
  }
  void Markup(wchar_t markup) {
    text_ += markup;
    brackets_ = 0;
  }
  void NewLine(std::size_t depth);
  /// Character data, which may follow other character data directly.
  void Text(std::wstring_view text) { Put(text, Context::kText); }
  /// The value of an attribute between double quotes.
  void Value(std::wstring_view value) { Put(value, Context::kValue); }
  /// The body of a CDATA section or a comment, which has no escapes: a carriage return, alone or
  /// before a line feed, becomes a line feed.
  void Verbatim(std::wstring_view body) { Put(body, Context::kVerbatim); }

  /// Hands over a full buffer; call between nodes.
  void FlushIfFull() {
    if (text_.size() >= kPieceLength) Flush();
  }
  void Flush();

 private:
  enum class Context { kText, kValue, kVerbatim };
  static constexpr std::size_t kPieceLength = 32 * 1024;

  void Put(std::wstring_view text, Context context);
  /// Writes the escape of `text[at]` or refuses it, and returns the first character after it.
  std::size_t PutSpecial(std::wstring_view text, std::size_t at, Context context);

  StringWritingStream& stream_;
  std::wstring text_;
  std::size_t brackets_ = 0;  // How many "]" end the character data written last, up to 2.
};

}  // namespace Xml
