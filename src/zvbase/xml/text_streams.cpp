/*
 * Moves text in pieces between the XML code and a string or a C file, with UTF-8 on the file's
 * side and wide characters on the other. An empty piece tells a reader that the text has ended, so
 * StreamFromFile::Read keeps going past buffers that decode to nothing. Failures of the file are
 * thrown as errors rather than reported as an end.
 */
#include "text_streams.h"

#include <windows.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string_view>
#include <utility>

#include "tag.h"

namespace {

constexpr std::size_t kBufferSize = 2048;
// In characters, with room for the NUL, so that a string's 32-bit size in bytes holds it.
constexpr std::size_t kLongestString = std::numeric_limits<std::uint32_t>::max() / sizeof(wchar_t);
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

}  // namespace

// Hands out the whole text at once and leaves an empty one behind, which the next call returns as
// the end.
BaseString StreamFromString::Read() { return std::exchange(text_, {}); }

void StreamToString::Write(const BaseString& text) {
  const std::size_t length = text.length();
  if (length_ + length >= kLongestString) throw Error::WithLayer(ERROR_ARITHMETIC_OVERFLOW);
  if (length == 0) return;
  pieces_.push_back({text, length});
  length_ += length;
}

BaseString StreamToString::GetString() const {
  if (pieces_.size() == 1) return pieces_.front().text;
  BaseString text;
  wchar_t* end = text.Reserve((length_ + 1) * sizeof(wchar_t), false);
  for (const auto& [piece, length] : pieces_) end = std::copy_n(piece.c_str(), length, end);
  *end = 0;
  return text;
}

BaseString StreamFromFile::Read() {
  BaseString text;
  while (text.empty() && !ended_) text = ReadBuffer();
  return text;
}

BaseString StreamFromFile::ReadBuffer() {
  char buffer[kBufferSize];
  std::size_t size = carry_.copy(buffer, carry_.size());
  size += std::fread(buffer + size, 1, kBufferSize - size, file_);
  if (std::ferror(file_)) throw Error::WithInternalLayer("read-io-err", Xml::kTag);

  std::string_view bytes(buffer, strnlen(buffer, size));
  // A buffer that is not full means that the file has ended or that a NUL was found in it, and
  // either ends the text.
  ended_ = bytes.size() < kBufferSize;
  // The exchange comes first, so that the flag falls whether or not a mark is found. The same
  // bytes at the start of a later buffer are kept as text.
  if (std::exchange(is_first_read_, false) && bytes.starts_with(kByteOrderMark)) {
    bytes.remove_prefix(kByteOrderMark.size());
  }
  carry_ = bytes.substr(CompleteUtf8Length(bytes));
  return BaseString::FromUtf8(bytes.data(), bytes.size());
}

void StreamToFile::Write(const BaseString& text) {
  const Binary bytes = WideToUtf8(text);
  const std::size_t size = bytes.size() - 1;  // Without the NUL.
  if (std::fwrite(bytes.data(), 1, size, file_) != size || std::ferror(file_)) {
    throw Error::WithInternalLayer("write-io-err", Xml::kTag);
  }
}
