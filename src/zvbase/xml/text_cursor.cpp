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
  const char32_t offset = code_point - kFirstPairedCodePoint;
  text += static_cast<wchar_t>(kHighSurrogate + offset / kSurrogatesOfAKind);
  text += static_cast<wchar_t>(kLowSurrogate + offset % kSurrogatesOfAKind);
}

}  // namespace

void TextCursor::ReadChunk() {
  chunk_ = stream_->Read();
  position_ = chunk_.c_str();
}

void TextCursor::StepWithinChunk() noexcept {
  if (*position_++ == L'\n') {
    ++line_;
    column_ = 0;
  }
  ++column_;
}

void TextCursor::Next() {
  if (current() == kEnd) return;
  StepWithinChunk();
  if (current() == kEnd) ReadChunk();
}

void TextCursor::SkipWhitespace() {
  while (IsWhitespace(current())) Next();
}

void TextCursor::Expect(std::wstring_view text, const char* code) {
  for (const wchar_t character : text) {
    if (!Skip(character)) Fail(code);
  }
}

void TextCursor::Fail(const char* code) const {
  throw Error::WithInternalLayer(code, kTag, line_, column_);
}

template <class Predicate>
void TextCursor::CollectWhile(Predicate accepts) {
  const auto goes_on = [&] { return current() != kEnd && accepts(current()); };
  while (goes_on()) {
    const wchar_t* const first = position_;
    while (goes_on()) StepWithinChunk();
    token_ += std::wstring_view(first, position_);
    if (current() == kEnd) ReadChunk();
  }
}

void TextCursor::CollectDecoded(wchar_t delimiter) {
  for (;;) {
    CollectWhile([delimiter](wchar_t c) { return c != delimiter && c != L'<' && c != L'&'; });
    if (current() != L'&') return;
    ReadReference();
  }
}

void TextCursor::CollectPast(wchar_t delimiter) {
  CollectWhile([delimiter](wchar_t c) { return c != delimiter; });
  if (!Skip(delimiter)) Fail(Syntax::kEndOfInput);
}

std::wstring_view TextCursor::ReadWhitespace() {
  token_.clear();
  CollectWhile([](wchar_t c) { return IsWhitespace(c); });
  return token_;
}

std::wstring_view TextCursor::ReadName() {
  if (!IsNameStart(current())) Fail(Syntax::kName);
  token_.clear();
  CollectWhile([](wchar_t c) { return IsNameCharacter(c); });
  return token_;
}

std::wstring_view TextCursor::ReadAttributeValue() {
  if (!IsAtQuote()) Fail(Syntax::kAttributeValue);
  const wchar_t quote = current();
  Next();
  token_.clear();
  CollectDecoded(quote);
  if (!Skip(quote)) Fail(Syntax::kAttributeValue);
  return token_;
}

std::wstring_view TextCursor::ReadText(std::wstring_view prefix) {
  token_ = prefix;
  CollectDecoded(L'<');
  return token_;
}

std::wstring_view TextCursor::ReadComment() {
  Expect(L"--", Syntax::kComment);
  token_.clear();
  for (;;) {
    CollectPast(L'-');
    if (Skip(L'-')) break;
    token_ += L'-';
  }
  Expect(L">", Syntax::kComment);
  return token_;
}

std::wstring_view TextCursor::ReadCData() {
  constexpr std::wstring_view kBrackets = L"]]";
  Expect(L"[CDATA[", Syntax::kCData);
  token_.clear();
  for (;;) {
    CollectPast(L'>');
    if (token_.ends_with(kBrackets)) break;
    token_ += L'>';
  }
  token_.resize(token_.size() - kBrackets.size());
  return token_;
}

void TextCursor::ReadReference() {
  Expect(L"&", Syntax::kEntity);
  if (Skip(L'#')) {
    AppendUtf16(token_, ReadCodePoint(Skip(L'x') ? 16 : 10));
  } else {
    token_ += ReadEntityName();
  }
  Expect(L";", Syntax::kEntity);
}

wchar_t TextCursor::ReadEntityName() {
  const auto finish = [this](std::wstring_view rest_of_name, wchar_t meaning) {
    Expect(rest_of_name, Syntax::kEntity);
    return meaning;
  };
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
  if (number == 0 || number > kLastCodePoint) Fail(Syntax::kEntity);
  return number;
}

}  // namespace Xml
