#pragma once

#include <cstdint>
#include <string_view>
#include <vector>

#include "zv/io/file.h"

namespace Io::Zip {

inline constexpr char kTag[] = "zip";

/// What the records of the central directory, and the record that ends it, begin with.
inline constexpr std::uint32_t kDirectorySignature = 0x02014B50;
inline constexpr std::uint32_t kDirectoryEndSignature = 0x06054B50;

/// ZIP is little-endian, as Windows is.
template <class T>
T FieldOf(const Binary& bytes, std::size_t offset) {
  T value;
  bytes.CopyTo(&value, sizeof(value), offset);
  return value;
}

template <class... Args>
Error Malformed(const char* text_code, const Args&... args) {
  return Error::WithInternalLayerCode(ErrorCode::kMalformed, text_code, kTag, args...);
}

/// Fewer than `wanted` bytes only at the end of the file.
Binary ReadExact(File& file, std::uint64_t position, std::uint32_t wanted);

/// What an archive says of one entry, in its local header or in its central directory.
struct EntryRecord {
  static constexpr std::uint16_t kDescriptorFlag = 8;
  static constexpr std::uint16_t kUtf8NameFlag = 0x800;

  /// Whether the two say the same. A local header whose flags announce a descriptor may hold
  /// anything in its CRC and sizes: its writer may not have known them yet, and some put other
  /// values there, such as the original size of an encrypted entry.
  bool Agrees(const EntryRecord& central) const;

  std::uint64_t offset = 0;  // of the local header
  std::uint16_t flags = 0;
  std::uint16_t method = 0;
  std::uint32_t crc = 0;
  std::uint32_t size = 0;  // as stored
  std::uint32_t original_size = 0;
  /// The bytes as stored, in a buffer that outlives the record.
  std::string_view name;
};

/// The central directory of an archive, found through the record that ends the archive. What is
/// wrong with it is thrown only when it is asked for, so that a reader may first tell its own
/// errors; a failure of the archive file is thrown at once.
class Directory {
 public:
  explicit Directory(File& archive);

  /// Whether the end record is missing or does not lead exactly to itself through the directory,
  /// or a record is damaged. Then the two below throw `ErrorCode::kMalformed`.
  bool damaged() const { return !failure_.empty(); }
  /// Where the directory begins, and so where the data of the entries ends.
  std::uint64_t start() const {
    if (damaged()) throw failure_;
    return start_;
  }
  /// In the order of their local headers.
  const std::vector<EntryRecord>& records() const {
    if (damaged()) throw failure_;
    return records_;
  }

 private:
  void Read(File& archive);

  Error failure_;
  std::uint64_t start_ = 0;
  Binary bytes_;  // The names of the records are in there.
  std::vector<EntryRecord> records_;
};

}  // namespace Io::Zip
