/*
 * Classifies single UTF-16 code units as white space, name starts or name characters, and checks
 * whole names with these tests. Codes below 0x80 are looked up in a table that is built at compile
 * time; the others are compared with ranges.
 */
#pragma once

// The character classes of XML 1.0, fifth edition, by UTF-16 code unit. Surrogates are in none.

#include <algorithm>
#include <array>
#include <cstdint>
#include <string_view>

namespace Xml {

constexpr bool IsBetween(wchar_t c, wchar_t first, wchar_t last) { return first <= c && c <= last; }

constexpr bool IsWhitespace(wchar_t c) {
  return c == L' ' || c == L'\t' || c == L'\n' || c == L'\r';
}

namespace ascii {

enum Class : std::uint8_t { kNameStart = 1, kName = 2 };
constexpr wchar_t kCount = 0x80;

/// The classes of the characters below `kCount`, which a parser meets the most.
inline constexpr auto kClasses = [] {
  std::array<std::uint8_t, kCount> classes = {};
  for (wchar_t c = 0; c < kCount; ++c) {
    const bool starts =
        IsBetween(c, L'a', L'z') || IsBetween(c, L'A', L'Z') || c == L':' || c == L'_';
    const bool continues = starts || c == L'-' || c == L'.' || IsBetween(c, L'0', L'9');
    // A character that may start a name may also continue it, so `a` gets 3, `5` gets 2 and `<`
    // gets 0.
    classes[c] = (starts ? kNameStart : 0) | (continues ? kName : 0);
  }
  return classes;
}();

}  // namespace ascii

constexpr bool IsNameStart(wchar_t c) {
  if (c < ascii::kCount) return ascii::kClasses[c] & ascii::kNameStart;
  // The gaps are deliberate: 0xD7 and 0xF7 are the multiplication and division signs, and 0x37E is
  // the Greek question mark.
  return IsBetween(c, 0xC0, 0xD6) || IsBetween(c, 0xD8, 0xF6) || IsBetween(c, 0xF8, 0x2FF) ||
         IsBetween(c, 0x370, 0x37D) || IsBetween(c, 0x37F, 0x1FFF) ||
         IsBetween(c, 0x200C, 0x200D) || IsBetween(c, 0x2070, 0x218F) ||
         IsBetween(c, 0x2C00, 0x2FEF) || IsBetween(c, 0x3001, 0xD7FF) ||
         IsBetween(c, 0xF900, 0xFDCF) || IsBetween(c, 0xFDF0, 0xFFFD);
}

constexpr bool IsNameCharacter(wchar_t c) {
  if (c < ascii::kCount) return ascii::kClasses[c] & ascii::kName;
  return IsNameStart(c) || c == L'-' || c == L'.' || IsBetween(c, L'0', L'9') || c == 0xB7 ||
         IsBetween(c, 0x300, 0x36F) || IsBetween(c, 0x203F, 0x2040);
}

constexpr bool IsValidName(std::wstring_view name) {
  // The test for an empty name must come first, since `front` needs a character.
  return !name.empty() && IsNameStart(name.front()) &&
         std::all_of(name.begin(), name.end(), IsNameCharacter);
}

}  // namespace Xml
