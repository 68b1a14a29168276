#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <cwchar>
#include <string_view>
#include <type_traits>
#include <utility>

/// What `BaseString` and `NarrowString` have in common: one pointer to NUL-terminated text in a
/// counted block that copies share, that is copied before a write, and wiped before it is freed.
///
/// The length is not stored: `length`, `view` and appending walk the text, so collect long texts
/// in a standard string first. A size beyond 32 bits or a failed allocation throws `Error` and
/// leaves the string as it was.
template <class Char>
class SharedText {
 public:
  using View = std::basic_string_view<Char>;

  SharedText();
  /// Null gives the empty string.
  SharedText(const Char* text) : SharedText(text ? View(text) : View()) {}
  explicit SharedText(View text);
  SharedText(const SharedText& other) noexcept : text_(other.text_) { ++HeaderOf(text_).count; }
  SharedText& operator=(SharedText other) noexcept {
    std::swap(text_, other.text_);
    return *this;
  }
  ~SharedText() { ReleaseBuffer(text_); }

  const Char* c_str() const noexcept { return text_; }
  View view() const noexcept { return text_; }
  std::size_t length() const noexcept { return view().size(); }
  bool empty() const noexcept { return *text_ == 0; }
  /// The room for the text and its NUL, in bytes.
  std::uint32_t capacity() const noexcept { return HeaderOf(text_).capacity; }

  /// Makes the block unshared and at least `bytes` large (0: as large as the text), and returns
  /// it for writing. Without `keep` its content is the caller's to write, NUL included.
  Char* Reserve(std::size_t bytes, bool keep);

  /// Changes nothing for null. The text may be part of this string.
  void Append(const Char* text) { Append(text ? View(text) : View()); }
  void Append(const SharedText& text) { Append(text.view()); }
  void Append(View text);
  void AppendChars(Char character, std::size_t count);
  void AssignText(const Char* text);
  /// Keeps only the characters from `first` up to `last`, both within this string's text.
  void AssignRange(const Char* first, const Char* last);
  /// Removes the trailing run of characters that occur in `set`.
  void TrimRight(const Char* set);
  /// Empties the text; an unshared block keeps its capacity.
  void Clear();

  /// Texts compare code unit by code unit, and only as far as their first difference.
  bool operator==(const SharedText& other) const noexcept { return *this == other.text_; }
  bool operator==(const Char* other) const noexcept { return Compare(text_, other) == 0; }
  std::strong_ordering operator<=>(const SharedText& other) const noexcept {
    return Compare(text_, other.text_) <=> 0;
  }

 private:
  struct Header {
    std::atomic<std::uint32_t> count;
    std::uint32_t capacity;
  };
  class EmptyBlock;

  static int Compare(const char* a, const char* b) noexcept { return std::strcmp(a, b); }
  static int Compare(const wchar_t* a, const wchar_t* b) noexcept { return std::wcscmp(a, b); }
  static Header& HeaderOf(Char* text) noexcept { return reinterpret_cast<Header*>(text)[-1]; }
  static Char* AllocateExactly(std::size_t bytes);
  static Char* Allocate(std::size_t bytes);
  static void ReleaseBuffer(Char* text) noexcept;

  bool IsShared() const noexcept { return HeaderOf(text_).count > 1; }
  void Assign(View text);

  Char* text_;
};

extern template class SharedText<char>;
extern template class SharedText<wchar_t>;

/// What a printf-style function receives for `argument`, when its %s takes texts of `Char`.
template <class Char, class T>
auto ToFormatArgument(const T& argument) noexcept {
  if constexpr (std::is_base_of_v<SharedText<Char>, T>) {
    return argument.c_str();
  } else if constexpr (std::is_convertible_v<const T&, const Char*>) {
    return static_cast<const Char*>(argument);
  } else if constexpr (std::is_enum_v<T>) {
    return static_cast<std::underlying_type_t<T>>(argument);
  } else {
    static_assert(std::is_arithmetic_v<T>, "a format takes numbers, and texts of its own width");
    return argument;
  }
}
