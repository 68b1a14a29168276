#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "zv/runtime/binary.h"
#include "zv/runtime/infra.h"
#include "zv/runtime/shared_text.h"

/// The UTF-16 string of the whole system.
class BaseString : public SharedText<wchar_t> {
 public:
  /// As a length: the text ends at its NUL.
  static constexpr std::size_t kUpToNul = 0xFFFFFFFF;

  using SharedText::SharedText;

  static BaseString FromText(const wchar_t* text) { return text; }
  /// Empty unless `first` is before `last`.
  static BaseString FromRange(const wchar_t* first, const wchar_t* last);
  /// From text in the ANSI code page.
  static BaseString FromNarrow(const char* text);
  /// From the bytes before the first NUL within `length`. The start of a character that they cut
  /// short at their end is left out. Other bytes that are not UTF-8 become U+FFFD, at the end as
  /// anywhere else: one for each byte that begins no character, and one for the start of a
  /// character that is cut short. `FromNarrow` does the same in a UTF-8 code page, without leaving
  /// anything out.
  static BaseString FromUtf8(const void* bytes, std::size_t length = kUpToNul);
  /// Formats like printf; %s takes a wide text or a `BaseString`.
  template <class... Args>
  static BaseString FromFormat(const wchar_t* format, const Args&... args) {
    BaseString result;
    result.Format(format, args...);
    return result;
  }

  void AssignNarrow(const char* text) { *this = FromNarrow(text); }
  /// Replaces the text, and returns its size in bytes with the NUL.
  template <class... Args>
  std::uint32_t Format(const wchar_t* format, const Args&... args) {
    return FormatList(format, ToFormatArgument<wchar_t>(args)...);
  }
  std::uint32_t FormatV(const wchar_t* format, std::va_list args);

  BaseString operator+(const wchar_t* text) const;
  BaseString operator+(const BaseString& text) const { return *this + text.c_str(); }

  /// `left`, a "|" unless `left` is empty, and `right`.
  static BaseString JoinWithBar(const BaseString& left, const BaseString& right);
  /// The text before the first "|"; empty when there is none.
  BaseString HeadBeforeBar() const;
  /// The text after the first "|"; the whole text when there is none.
  BaseString TailAfterBar() const;

 private:
  std::uint32_t FormatList(const wchar_t* format, ...);
};

/// The 8-bit twin of `BaseString`, in the ANSI code page.
class NarrowString : public SharedText<char> {
 public:
  using SharedText::SharedText;

  static NarrowString FromWide(const wchar_t* text);
  void AssignWide(const wchar_t* text) { *this = FromWide(text); }
};

NarrowString FormatNarrowStringV(const char* format, std::va_list args);
NarrowString FormatNarrowList(const char* format, ...);

/// Formats like printf; %s takes a narrow text or a `NarrowString`.
template <class... Args>
NarrowString FormatNarrowString(const char* format, const Args&... args) {
  return FormatNarrowList(format, ToFormatArgument<char>(args)...);
}

/// The text in UTF-8, followed by one NUL byte that the size counts.
Binary WideToUtf8(const BaseString& text);

/// How many of the bytes remain when an incomplete UTF-8 sequence at their end is left out: the
/// start of one that more bytes could still complete, so at most 3 bytes. Bytes that no further
/// byte can make UTF-8 remain, so that they decode alike wherever the bytes are cut.
std::size_t CompleteUtf8Length(std::string_view bytes) noexcept;

/// Conversions into UTF-16 that infzv2 does for every module.
struct WcsTraits {
  static constexpr std::uint32_t kUtf16 = 1200;

  /// The bytes that `size` stored bytes of `code_page` need in `target_code_page` (which must be
  /// `kUtf16`), a NUL included; 0 when they cannot be converted.
  ZV_INFRA static std::uint32_t GetSerializedSize(const void* stored, std::uint32_t code_page,
                                                  std::uint32_t target_code_page,
                                                  std::uint32_t size) noexcept;
  /// Converts into `text`, which has the size that `GetSerializedSize` gave, and terminates it.
  ZV_INFRA static void SerializeFrom(wchar_t* text, std::uint32_t text_size, const void* stored,
                                     std::uint32_t code_page, std::uint32_t size) noexcept;
  /// Writes Windows' message for `code` into `text`, which has room for `length` characters.
  /// Negative: Windows has none; 0: it does not fit; positive: done.
  ZV_INFRA static int SystemError(std::uint32_t code, wchar_t* text, std::uint32_t length) noexcept;
};
