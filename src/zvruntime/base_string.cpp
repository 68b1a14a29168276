#include "zv/runtime/base_string.h"

#include <windows.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>

#include "zv/runtime/error.h"
#include "zv/runtime/scope_guards.h"

namespace {

constexpr wchar_t kBar[] = L"|";

int ToInt(std::size_t length) {
  if (length > INT_MAX) throw Error::WithLayer(ERROR_ARITHMETIC_OVERFLOW);
  return static_cast<int>(length);
}

BaseString Convert(UINT code_page, std::string_view bytes) {
  BaseString result;
  if (bytes.empty()) return result;
  const int size = ToInt(bytes.size());
  const int length = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  wchar_t* const text = result.Reserve((length + std::size_t{1}) * sizeof(wchar_t), false);
  text[MultiByteToWideChar(code_page, 0, bytes.data(), size, text, length)] = 0;
  return result;
}

constexpr bool IsContinuation(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

/// What begins `bytes`: one character of UTF-8, or else the longest start of one that the next
/// byte does not go on with, which is a single byte when it begins none.
struct Utf8Part {
  std::size_t length;
  bool is_character;
  bool is_cut;  // The bytes end where a character could still go on.
};

Utf8Part MeasureUtf8(std::string_view bytes) {
  struct Lead {
    unsigned char first, last;      // The lead bytes that this applies to,
    std::size_t length;             // the length of their characters,
    unsigned char lowest, highest;  // and the bytes that may follow them.
  };
  // A second byte out of range would make an overlong form, a surrogate or more than U+10FFFF.
  constexpr Lead kLeads[] = {
      {0xC2, 0xDF, 2, 0x80, 0xBF}, {0xE0, 0xE0, 3, 0xA0, 0xBF}, {0xE1, 0xEC, 3, 0x80, 0xBF},
      {0xED, 0xED, 3, 0x80, 0x9F}, {0xEE, 0xEF, 3, 0x80, 0xBF}, {0xF0, 0xF0, 4, 0x90, 0xBF},
      {0xF1, 0xF3, 4, 0x80, 0xBF}, {0xF4, 0xF4, 4, 0x80, 0x8F},
  };
  constexpr unsigned char kLowestContinuation = 0x80, kHighestContinuation = 0xBF;
  const auto lead = static_cast<unsigned char>(bytes.front());
  if (lead < kLowestContinuation) return {1, true, false};
  for (const Lead& kind : kLeads) {
    if (lead < kind.first || lead > kind.last) continue;
    for (std::size_t length = 1; length < kind.length; ++length) {
      if (length == bytes.size()) return {length, false, true};
      const auto next = static_cast<unsigned char>(bytes[length]);
      const bool second = length == 1;
      if (next < (second ? kind.lowest : kLowestContinuation) ||
          next > (second ? kind.highest : kHighestContinuation)) {
        return {length, false, false};
      }
    }
    return {kind.length, true, false};
  }
  return {1, false, false};
}

/// Converts with the system, but replaces each longest part that is not UTF-8 with one U+FFFD
/// itself, as the Unicode Standard recommends: the system's own replacement of a part depends on
/// whether the bytes end after it, so it would read differently where the bytes were cut.
BaseString ConvertUtf8(std::string_view bytes) {
  std::wstring text;
  std::size_t valid = 0;  // Where the run of characters that the system converts begins.
  for (std::size_t at = 0; at < bytes.size();) {
    const Utf8Part part = MeasureUtf8(bytes.substr(at));
    if (!part.is_character) {
      text += Convert(CP_UTF8, bytes.substr(valid, at - valid)).view();
      text += L'\xFFFD';
      valid = at + part.length;
    }
    at += part.length;
  }
  if (valid == 0) return Convert(CP_UTF8, bytes);
  text += Convert(CP_UTF8, bytes.substr(valid)).view();
  return BaseString(text);
}

BaseString Decode(UINT code_page, std::string_view bytes) {
  const bool is_utf8 = code_page == CP_UTF8 || (code_page == CP_ACP && GetACP() == CP_UTF8);
  return is_utf8 ? ConvertUtf8(bytes) : Convert(code_page, bytes);
}

/// Converts `text` and its NUL into the memory that `allocate` returns for their size.
template <class Allocate>
void Encode(UINT code_page, const wchar_t* text, Allocate allocate) {
  const int size = WideCharToMultiByte(code_page, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) throw Error::FromLastError();
  WideCharToMultiByte(code_page, 0, text, -1, reinterpret_cast<char*>(allocate(size)), size,
                      nullptr, nullptr);
}

/// Measures first, so that a text that can never be made is an error rather than a growing buffer.
template <class String, class Char, class Measure, class Print>
String Printf(const Char* format, std::va_list args, Measure measure, Print print) {
  std::va_list measured_args;
  va_copy(measured_args, args);
  const int length = measure(format, measured_args);
  va_end(measured_args);
  if (length < 0) throw Error::WithLayer(ERROR_INVALID_PARAMETER);

  String result;
  Char* const text = result.Reserve((length + std::size_t{1}) * sizeof(Char), false);
  print(text, length, format, args);
  text[length] = 0;
  return result;
}

}  // namespace

BaseString BaseString::FromRange(const wchar_t* first, const wchar_t* last) {
  return first < last ? BaseString(View(first, last)) : BaseString();
}

BaseString BaseString::FromNarrow(const char* text) { return Decode(CP_ACP, text ? text : ""); }

BaseString BaseString::FromUtf8(const void* bytes, std::size_t length) {
  if (!bytes) return {};
  const auto* const first = static_cast<const char*>(bytes);
  const std::string_view text(first, strnlen(first, length));
  return Decode(CP_UTF8, text.substr(0, CompleteUtf8Length(text)));
}

std::uint32_t BaseString::FormatV(const wchar_t* format, std::va_list args) {
  *this = Printf<BaseString>(format, args, _vscwprintf, _vsnwprintf);
  return static_cast<std::uint32_t>((length() + 1) * sizeof(wchar_t));
}

std::uint32_t BaseString::FormatList(const wchar_t* format, ...) {
  std::va_list args;
  va_start(args, format);
  const ScopeExit end_args([&] { va_end(args); });
  return FormatV(format, args);
}

BaseString BaseString::operator+(const wchar_t* text) const {
  BaseString result = *this;
  result.Append(text);
  return result;
}

BaseString BaseString::JoinWithBar(const BaseString& left, const BaseString& right) {
  return left.empty() ? right : left + kBar + right;
}

BaseString BaseString::HeadBeforeBar() const {
  const std::size_t bar = view().find(kBar);
  return bar == View::npos ? BaseString() : FromRange(c_str(), c_str() + bar);
}

BaseString BaseString::TailAfterBar() const {
  const std::size_t bar = view().find(kBar);
  return bar == View::npos ? *this : BaseString(c_str() + bar + 1);
}

NarrowString NarrowString::FromWide(const wchar_t* text) {
  NarrowString result;
  if (text && *text) Encode(CP_ACP, text, [&](int size) { return result.Reserve(size, false); });
  return result;
}

NarrowString FormatNarrowStringV(const char* format, std::va_list args) {
  return Printf<NarrowString>(format, args, _vscprintf, _vsnprintf);
}

NarrowString FormatNarrowList(const char* format, ...) {
  std::va_list args;
  va_start(args, format);
  const ScopeExit end_args([&] { va_end(args); });
  return FormatNarrowStringV(format, args);
}

Binary WideToUtf8(const BaseString& text) {
  Binary result;
  Encode(CP_UTF8, text.c_str(), [&](int size) { return result.CtorPrepareWriting(size); });
  return result;
}

std::size_t CompleteUtf8Length(std::string_view bytes) noexcept {
  constexpr std::size_t kLongestCut = 3;
  // Only the last lead byte may begin a cut character; the bytes after it continue it or no one.
  const std::size_t first = bytes.size() - std::min(bytes.size(), kLongestCut);
  for (std::size_t start = bytes.size(); start-- > first;) {
    if (!IsContinuation(bytes[start])) {
      return MeasureUtf8(bytes.substr(start)).is_cut ? start : bytes.size();
    }
  }
  return bytes.size();
}
