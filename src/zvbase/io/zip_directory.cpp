#include "zip_directory.h"

#include <algorithm>

namespace Io::Zip {
namespace {

// The record that ends the archive, and where its fields are.
constexpr std::uint32_t kEndSize = 22;
constexpr std::uint32_t kLongestComment = 0xFFFF;
constexpr std::size_t kDiskAt = 4;
constexpr std::size_t kDirectoryDiskAt = 6;
constexpr std::size_t kDiskRecordCountAt = 8;
constexpr std::size_t kRecordCountAt = 10;
constexpr std::size_t kDirectorySizeAt = 12;
constexpr std::size_t kDirectoryOffsetAt = 16;
constexpr std::size_t kCommentSizeAt = 20;

// A record of the central directory, and where its fields are.
constexpr std::uint32_t kRecordSize = 46;
constexpr std::size_t kFlagsAt = 8;
constexpr std::size_t kMethodAt = 10;
constexpr std::size_t kCrcAt = 16;
constexpr std::size_t kSizeAt = 20;
constexpr std::size_t kOriginalSizeAt = 24;
constexpr std::size_t kNameSizeAt = 28;
constexpr std::size_t kExtraSizeAt = 30;
constexpr std::size_t kCommentOfRecordAt = 32;
constexpr std::size_t kHeaderOffsetAt = 42;

/// What is wrong with the directory itself, as opposed to a failure of the archive file.
struct Damage {
  Error error;
};

template <class... Args>
[[noreturn]] void Damaged(const char* text_code, const Args&... args) {
  throw Damage{Malformed(text_code, args...)};
}

/// The position of the last end record whose comment fits in what follows it, in `tail`.
std::size_t FindEnd(const Binary& tail) {
  if (tail.size() >= kEndSize) {
    for (std::size_t at = tail.size() - kEndSize + 1; at-- > 0;) {
      if (FieldOf<std::uint32_t>(tail, at) == kDirectoryEndSignature &&
          FieldOf<std::uint16_t>(tail, at + kCommentSizeAt) <= tail.size() - at - kEndSize) {
        return at;
      }
    }
  }
  Damaged("zipfmt: no-dir-end");
}

}  // namespace

Binary ReadExact(File& file, std::uint64_t position, std::uint32_t wanted) {
  Binary bytes;
  while (bytes.size() < wanted) {
    const Binary piece = file.Read(position + bytes.size(), wanted - bytes.size());
    if (piece.empty()) break;
    bytes += piece;
  }
  return bytes;
}

bool EntryRecord::Agrees(const EntryRecord& central) const {
  if (offset != central.offset || flags != central.flags || method != central.method ||
      name != central.name) {
    return false;
  }
  // The descriptor behind the data is compared with the directory instead.
  if ((flags & kDescriptorFlag) != 0) return true;
  return crc == central.crc && size == central.size && original_size == central.original_size;
}

Directory::Directory(File& archive) {
  try {
    Read(archive);
  } catch (const Damage& damage) {
    failure_ = damage.error;
    records_.clear();
  }
}

void Directory::Read(File& archive) {
  const std::uint64_t archive_size = archive.GetSize();
  const auto tail_size =
      static_cast<std::uint32_t>(std::min<std::uint64_t>(archive_size, kEndSize + kLongestComment));
  const std::uint64_t tail_at = archive_size - tail_size;
  const Binary tail = ReadExact(archive, tail_at, tail_size);
  const std::size_t end_at = FindEnd(tail);
  const Binary end = tail.Slice(end_at, kEndSize);

  // One disk only, and the directory right before this record: what ZIP64 and split archives put
  // there is not read.
  const auto count = FieldOf<std::uint16_t>(end, kRecordCountAt);
  const auto size = FieldOf<std::uint32_t>(end, kDirectorySizeAt);
  start_ = FieldOf<std::uint32_t>(end, kDirectoryOffsetAt);
  if (FieldOf<std::uint16_t>(end, kDiskAt) != 0 ||
      FieldOf<std::uint16_t>(end, kDirectoryDiskAt) != 0 ||
      FieldOf<std::uint16_t>(end, kDiskRecordCountAt) != count ||
      start_ + size != tail_at + end_at) {
    Damaged("zipfmt: bad-dir-end");
  }

  // No larger than what lies before the end record, whatever the record claims.
  bytes_ = ReadExact(archive, start_, size);
  const Binary& bytes = bytes_;
  records_.reserve(count);
  std::size_t at = 0;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (bytes.size() - at < kRecordSize ||
        FieldOf<std::uint32_t>(bytes, at) != kDirectorySignature) {
      Damaged("zipfmt: rd-dir(%d)", i);
    }
    const auto name_size = FieldOf<std::uint16_t>(bytes, at + kNameSizeAt);
    const std::size_t record_size = std::size_t{kRecordSize} + name_size +
                                    FieldOf<std::uint16_t>(bytes, at + kExtraSizeAt) +
                                    FieldOf<std::uint16_t>(bytes, at + kCommentOfRecordAt);
    if (bytes.size() - at < record_size) Damaged("zipfmt: rd-dir(%d)", i);
    records_.push_back(
        {.offset = FieldOf<std::uint32_t>(bytes, at + kHeaderOffsetAt),
         .flags = FieldOf<std::uint16_t>(bytes, at + kFlagsAt),
         .method = FieldOf<std::uint16_t>(bytes, at + kMethodAt),
         .crc = FieldOf<std::uint32_t>(bytes, at + kCrcAt),
         .size = FieldOf<std::uint32_t>(bytes, at + kSizeAt),
         .original_size = FieldOf<std::uint32_t>(bytes, at + kOriginalSizeAt),
         .name = {reinterpret_cast<const char*>(bytes.data()) + at + kRecordSize, name_size}});
    at += record_size;
  }
  if (at != size) Damaged("zipfmt: rd-dir(%d)", count);
  // Writers list them in that order already.
  if (!std::ranges::is_sorted(records_, {}, &EntryRecord::offset)) {
    std::ranges::stable_sort(records_, {}, &EntryRecord::offset);
  }
}

}  // namespace Io::Zip
