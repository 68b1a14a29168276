/*
 * Reads the tokens of XML from a stream that delivers its text in chunks. A NUL ends each chunk,
 * so the scanning loops need no length, and whatever reaches it reads the next chunk before going
 * on. Between operations a NUL under the cursor therefore means the end of the input. A token
 * within one chunk is returned as a view into it, while one that crosses chunks or holds a
 * reference is gathered in `token_`, which later tokens overwrite.
 */
#include "text_cursor.h"

#include <algorithm>

#include "characters.h"
#include "tag.h"

namespace Xml {
namespace {

constexpr char32_t kFirstPairedCodePoint = 0x10000;
constexpr char32_t kLastCodePoint = 0x10FFFF;

/// Too large for any radix when `c` is no digit.
std::uint32_t DigitValue(wchar_t c) {
  if (IsBetween(c, L'0', L'9')) return c - L'0';
  if (IsBetween(c, L'a', L'f')) return c - L'a' + 10;
  if (IsBetween(c, L'A', L'F')) return c - L'A' + 10;
  return UINT32_MAX;
}

void AppendUtf16(std::wstring& text, char32_t code_point) {
  constexpr wchar_t kHighSurrogate = 0xD800;
  constexpr wchar_t kLowSurrogate = 0xDC00;
  constexpr char32_t kSurrogatesOfAKind = 0x400;
  if (code_point < kFirstPairedCodePoint) {
    text += static_cast<wchar_t>(code_point);
    return;
  }
  // The code point 0x1F600 has the offset 0xF600, which splits into 0x3D and 0x200 and so becomes
  // the pair 0xD83D, 0xDE00.
  const char32_t offset = code_point - kFirstPairedCodePoint;
  text += static_cast<wchar_t>(kHighSurrogate + offset / kSurrogatesOfAKind);
  text += static_cast<wchar_t>(kLowSurrogate + offset % kSurrogatesOfAKind);
}

// Objects rather than functions, so that each scan is made with its test inlined.
constexpr auto kWhitespace = [](wchar_t c) { return IsWhitespace(c); };
constexpr auto kNameCharacter = [](wchar_t c) { return IsNameCharacter(c); };

}  // namespace

void TextCursor::ReadChunk() {
  // Taken before the chunk is replaced, since column() subtracts pointers into the old one. A line
  // that goes on in the next chunk keeps its count: after 5 characters from column 1, the new
  // chunk starts at column 6.
  const std::uint32_t carried_column = column();
  chunk_ = stream_->Read();
  position_ = line_start_ = chunk_.c_str();
  line_start_column_ = carried_column;
}

void TextCursor::SkipWhitespace() { SkipWhile(kWhitespace); }

void TextCursor::Expect(std::wstring_view text, const char* code) {
  for (const wchar_t character : text) {
    if (!Skip(character)) Fail(code);
  }
}

void TextCursor::Fail(const char* code) const {
  throw Error::WithInternalLayer(code, kTag, line_, column());
}

// The chunk ends with a NUL, which nothing accepts.
template <class Predicate>
void TextCursor::Scan(Predicate accepts) {
  const wchar_t* position = position_;
  for (wchar_t c = *position; c != kEnd && accepts(c); c = *++position) {
    if (c == L'\n') StartLine(position + 1);
  }
  position_ = position;
}

template <class Predicate>
void TextCursor::SkipWhile(Predicate accepts) {
  while (current() != kEnd && accepts(current())) {
    Scan(accepts);
    if (current() == kEnd) ReadChunk();
  }
}

template <class Predicate>
std::wstring_view TextCursor::Collect(Predicate accepts) {
  const wchar_t* const first = position_;
  Scan(accepts);
  // A token that stops before the NUL is complete. If nothing was accepted, there is nothing to
  // carry over either, and the chunk can stay.
  if (current() != kEnd || first == position_) return {first, position_};
  // The token may go on in the next chunk, and this one is about to go.
  token_.assign(first, position_);
  ReadChunk();
  AppendWhile(accepts);
  return token_;
}

std::wstring_view TextCursor::CollectDecoded(wchar_t delimiter, std::wstring_view prefix) {
  const auto plain = [delimiter](wchar_t c) { return c != delimiter && c != L'<' && c != L'&'; };
  if (prefix.empty()) {
    const std::wstring_view run = Collect(plain);
    if (current() != L'&') return run;
    // ReadReference appends to `token_`, so the run has to be there first, unless Collect has
    // already gathered it there. An empty run is assigned too, which clears what an earlier token
    // left behind.
    if (run.data() != token_.data()) token_.assign(run);
  } else {
    // Copied before anything more is read, because the prefix may be a view into the chunk that
    // AppendWhile replaces.
    token_.assign(prefix);
    AppendWhile(plain);
  }
  while (current() == L'&') {
    ReadReference();
    AppendWhile(plain);
  }
  return token_;
}

template <class Predicate>
void TextCursor::AppendWhile(Predicate accepts) {
  while (current() != kEnd && accepts(current())) {
    const wchar_t* const first = position_;
    Scan(accepts);
    token_.append(first, position_);
    if (current() == kEnd) ReadChunk();
  }
}

void TextCursor::AppendPast(wchar_t delimiter) {
  AppendWhile([delimiter](wchar_t c) { return c != delimiter; });
  // AppendWhile stops only at the delimiter or at the end of the input, so a failed Skip means the
  // end.
  if (!Skip(delimiter)) Fail(Syntax::kEndOfInput);
}

std::wstring_view TextCursor::ReadWhitespace() { return Collect(kWhitespace); }

std::wstring_view TextCursor::ReadName() {
  if (!IsNameStart(current())) Fail(Syntax::kName);
  return Collect(kNameCharacter);
}

std::wstring_view TextCursor::ReadAttributeValue() {
  if (!IsAtQuote()) Fail(Syntax::kAttributeValue);
  const wchar_t quote = current();
  Next();
  std::wstring_view value = CollectDecoded(quote, {});
  // CollectDecoded also stops at "<" and at the end of the input, and neither is allowed before
  // the closing quote.
  if (current() != quote) Fail(Syntax::kAttributeValue);
  // Stepping over a last quote reads the next chunk, in place of the one that holds the value.
  if (position_[1] == kEnd && value.data() != token_.data()) value = token_.assign(value);
  Next();
  return value;
}

std::wstring_view TextCursor::ReadText(std::wstring_view prefix) {
  return CollectDecoded(L'<', prefix);
}

std::wstring_view TextCursor::ReadComment() {
  Expect(L"--", Syntax::kComment);
  token_.clear();
  for (;;) {
    // A single "-" belongs to the body and is put back, as in "a-b". Two in a row end the body and
    // need a ">" behind them, so "a--b" fails.
    AppendPast(L'-');
    if (Skip(L'-')) break;
    token_ += L'-';
  }
  Expect(L'>', Syntax::kComment);
  return token_;
}

std::wstring_view TextCursor::ReadCData() {
  constexpr std::wstring_view kBrackets = L"]]";
  Expect(L"[CDATA[", Syntax::kCData);
  token_.clear();
  for (;;) {
    AppendPast(L'>');
    // A ">" ends the section only behind "]]". In "a>b]]>" the first one is put back, and the
    // second stops the loop with "a>b]]", from which the brackets are then cut to leave "a>b".
    if (token_.ends_with(kBrackets)) break;
    token_ += L'>';
  }
  token_.resize(token_.size() - kBrackets.size());
  return token_;
}

void TextCursor::ReadReference() {
  Expect(L'&', Syntax::kEntity);
  if (Skip(L'#')) {
    // Only a lower-case "x" selects hexadecimal: "&#x41;" and "&#65;" both add "A", while an
    // upper-case "X" is no digit and makes ReadCodePoint fail.
    AppendUtf16(token_, ReadCodePoint(Skip(L'x') ? 16 : 10));
  } else {
    token_ += ReadEntityName();
  }
  Expect(L';', Syntax::kEntity);
}

wchar_t TextCursor::ReadEntityName() {
  const auto finish = [this](std::wstring_view rest_of_name, wchar_t meaning) {
    Expect(rest_of_name, Syntax::kEntity);
    return meaning;
  };
  // "amp" and "apos" share their first letter, so the second one decides. A name with any other
  // start is held against "quot" and fails at the first difference.
  if (Skip(L'a')) return Skip(L'm') ? finish(L"p", L'&') : finish(L"pos", L'\'');
  if (Skip(L'g')) return finish(L"t", L'>');
  if (Skip(L'l')) return finish(L"t", L'<');
  return finish(L"quot", L'"');
}

char32_t TextCursor::ReadCodePoint(std::uint32_t radix) {
  char32_t number = 0;
  for (; DigitValue(current()) < radix; Next()) {
    // Held just above the limit, so that further digits cannot wrap it back into the range.
    number = std::min<char32_t>(number * radix + DigitValue(current()), kLastCodePoint + 1);
  }
  // Zero covers both a reference without digits, such as "&#;", and an explicit "&#0;".
  if (number == 0 || number > kLastCodePoint) Fail(Syntax::kEntity);
  return number;
}

}  // namespace Xml
