#pragma once

// The streams that carry XML text between the parser or the writer and a string or a file.

#include <cstdio>
#include <string>
#include <vector>

#include "zv/runtime/impl.h"

struct StringReadingStream : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_StringReadingStream";

  /// The next piece of the text. An empty one means the end.
  virtual BaseString Read() = 0;
};

struct StringWritingStream : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_StringWritingStream";

  virtual void Write(const BaseString& text) = 0;
};

class StreamFromString : public Faces<StringReadingStream> {
 public:
  explicit StreamFromString(const BaseString& text) : text_(text) {}

  BaseString Read() override;

 private:
  BaseString text_;
};

class StreamToString : public Faces<StringWritingStream> {
 public:
  void Write(const BaseString& text) override;
  BaseString GetString() const;

 private:
  struct Piece {
    BaseString text;
    std::size_t length;  // Counted once, since a string walks its text to tell.
  };

  // Joined only once, into a string that refuses to outgrow what a string can hold.
  std::vector<Piece> pieces_;
  std::size_t length_ = 0;
};

/// Decodes the UTF-8 of a file that it does not own, up to the first NUL.
class StreamFromFile : public Faces<StringReadingStream> {
 public:
  explicit StreamFromFile(std::FILE* file) : file_(file) {}

  BaseString Read() override;

 private:
  /// May be empty before the end, when the buffer held nothing but bad bytes.
  BaseString ReadBuffer();

  std::FILE* const file_;
  std::string carry_;  // The start of a sequence that the last buffer cut.
  bool is_first_read_ = true;
  bool ended_ = false;
};

/// Writes UTF-8 to a file that it does not own.
class StreamToFile : public Faces<StringWritingStream> {
 public:
  explicit StreamToFile(std::FILE* file) : file_(file) {}

  void Write(const BaseString& text) override;

 private:
  std::FILE* const file_;
};
