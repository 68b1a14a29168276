#include "zv/runtime/base_string.h"

#include <windows.h>

#include <bit>
#include <climits>
#include <cstdio>
#include <cstring>

#include "zv/runtime/error.h"
#include "zv/runtime/scope_guards.h"

namespace {

constexpr wchar_t kBar[] = L"|";

int ToInt(std::size_t length) {
  if (length > INT_MAX) throw Error::WithLayer(ERROR_ARITHMETIC_OVERFLOW);
  return static_cast<int>(length);
}

BaseString Decode(UINT code_page, std::string_view bytes) {
  BaseString result;
  if (bytes.empty()) return result;
  const int size = ToInt(bytes.size());
  const int length = MultiByteToWideChar(code_page, 0, bytes.data(), size, nullptr, 0);
  wchar_t* const text = result.Reserve((length + std::size_t{1}) * sizeof(wchar_t), false);
  text[MultiByteToWideChar(code_page, 0, bytes.data(), size, text, length)] = 0;
  return result;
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
  constexpr std::size_t kLongestSequence = 4;
  for (std::size_t start = bytes.size(); start-- > 0;) {
    const std::size_t ones = std::countl_one(static_cast<unsigned char>(bytes[start]));
    if (ones == 1) continue;  // A continuation byte.
    return ones > kLongestSequence || ones > bytes.size() - start ? start : bytes.size();
  }
  return bytes.size();
}
