#include "markup_output.h"

#include <algorithm>

#include "tag.h"

namespace Xml {
namespace {

constexpr std::size_t kSpacesPerLevel = 2;
// Deeper levels are indented as this one, so that what a tree writes grows with its depth and not
// with its square. No document of ordinary depth comes near it.
constexpr std::size_t kDeepestIndentedLevel = 200;
constexpr std::size_t kBracketsBeforeEnd = 2;  // The "]]" of "]]>".

constexpr bool IsHighSurrogate(wchar_t c) { return 0xD800 <= c && c <= 0xDBFF; }
constexpr bool IsLowSurrogate(wchar_t c) { return 0xDC00 <= c && c <= 0xDFFF; }

/// No character from here up to the surrogates needs a second look in any context.
constexpr wchar_t kFirstPlain = L'@';

/// How many "]" end `text`, up to two, counting those before it when it is all brackets.
std::size_t BracketsAtEnd(std::wstring_view text, std::size_t before) {
  const std::size_t last = text.find_last_not_of(L']');
  const std::size_t own = last == text.npos ? text.size() + before : text.size() - last - 1;
  return std::min(own, kBracketsBeforeEnd);
}

}  // namespace

MarkupOutput::MarkupOutput(StringWritingStream& stream) : stream_(stream) {
  text_.reserve(kPieceLength + kPieceLength / 2);
}

void MarkupOutput::NewLine(std::size_t depth) {
  text_ += L'\n';
  text_.append(std::min(depth, kDeepestIndentedLevel) * kSpacesPerLevel, L' ');
  brackets_ = 0;
}

void MarkupOutput::Flush() {
  if (text_.empty()) return;
  stream_.Write(BaseString(text_));
  text_.clear();
}

// The text goes in pieces, so that a long one is never held twice. A piece ends only where a
// character and its escape end: what is written as one (a pair of surrogates, or a carriage
// return and line feed without escapes) may end a piece one past its length, and the next piece
// starts where it stopped, so that nothing is split, skipped or written twice.
void MarkupOutput::Put(std::wstring_view text, Context context) {
  std::size_t at = 0;
  while (at < text.size()) {
    const std::size_t limit = std::min(text.size(), at + kPieceLength);
    std::size_t plain = at;
    while (at < limit) {
      const wchar_t c = text[at];
      if (kFirstPlain <= c && c < 0xD800) {
        ++at;
        continue;
      }
      text_.append(text, plain, at - plain);
      at = plain = PutSpecial(text, at, context);
    }
    text_.append(text, plain, at - plain);
    FlushIfFull();
  }
  if (context == Context::kText) brackets_ = BracketsAtEnd(text, brackets_);
}

std::size_t MarkupOutput::PutSpecial(std::wstring_view text, std::size_t at, Context context) {
  const wchar_t c = text[at];
  const bool escapes = context != Context::kVerbatim;
  if (IsHighSurrogate(c) && at + 1 < text.size() && IsLowSurrogate(text[at + 1])) {
    text_.append(text, at, 2);
    return at + 2;
  }
  if (c == L'&' && escapes) {
    text_ += L"&amp;";
  } else if (c == L'<' && escapes) {
    text_ += L"&lt;";
  } else if (c == L'"' && context == Context::kValue) {
    text_ += L"&quot;";
  } else if (c == L'>' && context == Context::kText &&
             BracketsAtEnd(text.substr(0, at), brackets_) == kBracketsBeforeEnd) {
    text_ += L"&gt;";  // Character data may not hold "]]>".
  } else if (c == L'\r' && escapes) {
    text_ += L"&#13;";  // A reader would take it for the end of a line.
  } else if (c == L'\r') {
    // Without escapes, the line end that every reader makes of it, so that a file's own line ends
    // cannot double it.
    text_ += L'\n';
    return text.substr(at + 1).starts_with(L'\n') ? at + 2 : at + 1;
  } else if ((c == L'\t' || c == L'\n') && context == Context::kValue) {
    text_ += c == L'\t' ? L"&#9;" : L"&#10;";  // A reader would make a space of it.
  } else if ((c < L' ' && c != L'\t' && c != L'\n' && c != L'\r') || c >= 0xFFFE ||
             IsHighSurrogate(c) || IsLowSurrogate(c)) {
    throw Error::WithInternalLayer("xml-writer-char", kTag);
  } else {
    text_ += c;
  }
  return at + 1;
}

}  // namespace Xml
