#pragma once

// An archive is a 32-bit format tag followed by fields in the order in which they were written.
// A field is aligned to its size, counted from the byte after the tag; gaps are zero.

#include <cstddef>
#include <cstdint>
#include <deque>
#include <utility>

#include "zv/runtime/base_string.h"
#include "zv/runtime/binary.h"
#include "zv/runtime/face_ptr.h"

/// Writers use `kNative`; readers take all three.
enum class ArchiveFormat : std::uint32_t {
  kNative = 0x5B481310,
  kSwapped = 0x5B481311,
  kUnaligned = 0x5B481300,
};

/// A remote object's id and one of its interface ids.
struct IdString {
  auto operator<=>(const IdString&) const = default;

  std::uint64_t id = 0;
  BaseString text;
};

class WriteArchive {
 public:
  /// An archive that holds its tag, with room for an ordinary request.
  WriteArchive();

  /// Adds a field of `size` zero bytes and returns it for writing.
  std::uint8_t* Reserve(std::size_t size, std::uint32_t alignment);

  void WriteBool(bool value);
  void WriteUInt16(std::uint16_t value);
  void WriteUInt32(std::uint32_t value);
  void WriteUInt64(std::uint64_t value);
  /// Its size in bytes with the NUL, the code page 1200 and the text; a lone 0 when it is empty.
  void WriteString(const BaseString& text);
  void WriteIdString(std::uint64_t id, const BaseString& text);
  /// Its size, then its bytes.
  void WriteBinary(const Binary& bytes);
  /// The size of `inner` without its tag and then, aligned to 8, those bytes.
  void AppendArchive(const WriteArchive& inner);

  /// The archive's bytes; empty while it holds only its tag.
  Binary GetBinary() const;

 private:
  template <class T>
  void WriteNumber(T value);

  Binary buffer_;
};

/// Every read throws `ErrorCode::kMalformed` when the field is not there or makes no sense.
class ReadArchive {
 public:
  /// An archive without fields.
  ReadArchive() noexcept = default;
  explicit ReadArchive(Binary buffer);

  /// The buffer's tag; `kNative` for an empty buffer. An unknown tag throws.
  ZV_INFRA static ArchiveFormat RetrieveFormat(const Binary& buffer);
  /// Aligns the position and returns its address once `count` bytes are known to remain there.
  /// `count` becomes the number of bytes that remain. Nothing is consumed.
  ZV_INFRA const std::uint8_t* StartReading(std::uint32_t& count, std::uint32_t alignment);

  bool IsEnd() const noexcept { return position_ >= end_; }

  bool ReadBool();
  std::uint16_t ReadUInt16();
  std::uint32_t ReadUInt32();
  std::uint64_t ReadUInt64();
  BaseString ReadString();
  IdString ReadIdString();
  Binary ReadBinary();
  /// A reader over the nested archive, which shares this one's buffer and format.
  ReadArchive ReadNested();

 private:
  const std::uint8_t* Consume(std::uint32_t count, std::uint32_t alignment);
  template <class T>
  T ReadNumber();

  ArchiveFormat format_ = ArchiveFormat::kNative;
  std::uint32_t position_ = 0;
  std::uint32_t end_ = 0;
  Binary buffer_;
};

/// An object that travels beside the bytes of a remote call.
struct ArchivedReference {
  BaseString interface_id;
  FacePtr<BaseFace> object;
};

/// The arguments or results of a remote call, as they are written.
class CallWriteArchive : public WriteArchive {
 public:
  /// In the order in which they were written.
  std::deque<ArchivedReference> references;
};

/// The arguments or results of a remote call, as they are read.
class CallReadArchive : public ReadArchive {
 public:
  CallReadArchive() = default;
  explicit CallReadArchive(Binary buffer) : ReadArchive(std::move(buffer)) {}
  explicit CallReadArchive(ReadArchive bytes) : ReadArchive(std::move(bytes)) {}

  /// In the order in which they are to be read.
  std::deque<ArchivedReference> references;
};
