#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "text_streams.h"

namespace Xml {

/// The text codes of the parser's errors. Each takes the line and the column.
namespace Syntax {
inline constexpr char kMarkup[] = "xml-parser-syntax(%d:%d)";
inline constexpr char kHeader[] = "xml-parser-syntax-header(%d:%d)";
inline constexpr char kStructure[] = "xml-parser-syntax-struc(%d:%d)";
inline constexpr char kName[] = "xml-parser-syntax-name(%d:%d)";
inline constexpr char kAttributeValue[] = "xml-parser-syntax-attval(%d:%d)";
inline constexpr char kEntity[] = "xml-parser-syntax-entity(%d:%d)";
inline constexpr char kComment[] = "xml-parser-syntax-comment(%d:%d)";
inline constexpr char kCData[] = "xml-parser-syntax-cdata(%d:%d)";
inline constexpr char kEndOfInput[] = "xml-parser-syntax-eof(%d:%d)";
}  // namespace Syntax

/// Walks the text of a stream, whatever its chunks, and reads the tokens of XML from it.
///
/// Each `Read` operation starts at the first character of its token and stops behind the last. The
/// view that it returns lasts until the cursor moves on: a token that lies within one chunk is not
/// copied at all.
class TextCursor {
 public:
  static constexpr wchar_t kEnd = 0;

  explicit TextCursor(FacePtr<StringReadingStream> stream) : stream_(std::move(stream)) {}

  /// Moves to the first character.
  void Start() { ReadChunk(); }
  wchar_t current() const noexcept { return *position_; }
  bool IsAtQuote() const noexcept { return current() == L'"' || current() == L'\''; }
  /// Stays where it is at the end.
  void Next() {
    if (current() == kEnd) return;
    Step();
    if (current() == kEnd) ReadChunk();
  }
  /// Steps over the current character if it is `character`.
  bool Skip(wchar_t character) {
    if (current() != character) return false;
    Next();
    return true;
  }
  void SkipWhitespace();
  /// Steps over `text`, or fails with `code` at the first character that differs.
  void Expect(std::wstring_view text, const char* code);
  void Expect(wchar_t character, const char* code) {
    if (!Skip(character)) Fail(code);
  }
  /// Throws one of the `Syntax` codes with the current position.
  [[noreturn]] void Fail(const char* code) const;
  /// The chunk that a token just read lies in, or null when it was put together elsewhere.
  const BaseString* ChunkOf(std::wstring_view token) const noexcept {
    const auto first = reinterpret_cast<std::uintptr_t>(chunk_.c_str());
    const auto begin = reinterpret_cast<std::uintptr_t>(token.data());
    const auto end = reinterpret_cast<std::uintptr_t>(token.data() + token.size());
    return first <= begin && end <= reinterpret_cast<std::uintptr_t>(position_) ? &chunk_ : nullptr;
  }

  std::wstring_view ReadWhitespace();
  std::wstring_view ReadName();
  /// Returns what is between the quotes, with its references decoded.
  std::wstring_view ReadAttributeValue();
  /// Returns `prefix`, followed by the decoded text up to the next "<" or the end.
  std::wstring_view ReadText(std::wstring_view prefix);
  /// Starts behind the "<!", and returns the body.
  std::wstring_view ReadComment();
  /// Starts behind the "<!", and returns the body.
  std::wstring_view ReadCData();

 private:
  /// Reads the chunk after the one that the cursor has reached the end of.
  void ReadChunk();
  /// Steps over a character, which may leave the cursor at the end of its chunk.
  void Step() noexcept {
    if (*position_++ == L'\n') StartLine(position_);
  }
  void StartLine(const wchar_t* first) noexcept {
    ++line_;
    line_start_ = first;
    line_start_column_ = 1;
  }
  std::uint32_t column() const noexcept {
    return line_start_column_ + static_cast<std::uint32_t>(position_ - line_start_);
  }

  /// Steps over the characters that `accepts` within the chunk.
  template <class Predicate>
  void Scan(Predicate accepts);
  template <class Predicate>
  void SkipWhile(Predicate accepts);
  /// Steps over the characters that `accepts`, and returns them.
  template <class Predicate>
  std::wstring_view Collect(Predicate accepts);
  /// Stops at `delimiter`, at "<" or at the end.
  std::wstring_view CollectDecoded(wchar_t delimiter, std::wstring_view prefix);

  // These add to `token_`.
  template <class Predicate>
  void AppendWhile(Predicate accepts);
  /// Steps over `delimiter` without adding it. Fails when the input ends first.
  void AppendPast(wchar_t delimiter);
  void ReadReference();

  wchar_t ReadEntityName();
  char32_t ReadCodePoint(std::uint32_t radix);

  const FacePtr<StringReadingStream> stream_;
  BaseString chunk_;
  const wchar_t* position_ = chunk_.c_str();
  std::uint32_t line_ = 1;
  // The column of a character is counted from the start of its line, or of its chunk, when the
  // line began in an earlier one.
  const wchar_t* line_start_ = position_;
  std::uint32_t line_start_column_ = 1;
  std::wstring token_;  // A token that is not one piece of a chunk.
};

}  // namespace Xml
