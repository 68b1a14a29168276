#include "zip_archive.h"

#include <algorithm>
#include <array>
#include <bit>
#include <span>
#include <string>
#include <utility>

#include "zv/io/memory.h"
#include "zv/runtime/create_object.h"
#include "zv/runtime/critical_section.h"

namespace Io::Zip {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kDescriptorSignature = 0x08074B50;

// The local header, and where its fields are.
constexpr std::uint32_t kHeaderSize = 30;
constexpr std::size_t kFlagsAt = 6;
constexpr std::size_t kMethodAt = 8;
constexpr std::size_t kCrcAt = 14;
constexpr std::size_t kDataSizeAt = 18;
constexpr std::size_t kOriginalSizeAt = 22;
constexpr std::size_t kNameSizeAt = 26;
constexpr std::size_t kExtraSizeAt = 28;

constexpr std::uint16_t kStoredMethod = 0;
// Traditional and strong encryption both set it.
constexpr std::uint16_t kEncryptedFlag = 1;
// After the data of an entry whose flags say so: CRC, size and original size, each in 32 bits, and
// before them a signature that not every writer puts there.
constexpr std::uint32_t kDescriptorSize = 12;

/// The upper half of code page 437, in which older programs store names; the lower half is ASCII.
/// A table of its own, since not every system converts that code page, or converts it alike.
constexpr wchar_t kCodePage437[128] = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF,
    0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9,
    0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA,
    0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB,
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557,
    0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F,
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559,
    0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580,
    0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4,
    0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248,
    0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

Error Clash(const char* text_code, std::wstring_view name) {
  return Error::WithInternalLayer(text_code, kTag, BaseString(L"/") + BaseString(name));
}

/// Strictly so: no overlong forms, no surrogates, nothing beyond U+10FFFF, no sequence cut short.
bool IsUtf8(std::string_view bytes) {
  constexpr char32_t kLeast[] = {0, 0, 0x80, 0x800, 0x10000};
  for (std::size_t at = 0; at < bytes.size();) {
    const auto lead = static_cast<unsigned char>(bytes[at]);
    const auto length = static_cast<std::size_t>(std::countl_one(lead));
    if (length == 0) {
      ++at;
      continue;
    }
    if (length == 1 || length >= std::size(kLeast) || bytes.size() - at < length) return false;
    char32_t code = lead & (0x7F >> length);
    for (std::size_t next = at + 1; next < at + length; ++next) {
      const auto byte = static_cast<unsigned char>(bytes[next]);
      if ((byte & 0xC0) != 0x80) return false;
      code = code << 6 | (byte & 0x3F);
    }
    if (code < kLeast[length] || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    at += length;
  }
  return true;
}

/// Up to the first NUL. Older programs store names in code page 437 without saying so; a name that
/// is valid UTF-8 is taken for UTF-8 all the same, as it always has been.
BaseString DecodeName(std::string_view bytes, bool says_utf8) {
  const std::string_view text = bytes.substr(0, bytes.find('\0'));
  if (says_utf8 || IsUtf8(text)) return BaseString::FromUtf8(text.data(), text.size());
  std::wstring name(text.size(), L'\0');
  std::transform(text.begin(), text.end(), name.begin(), [](char narrow) {
    const auto byte = static_cast<unsigned char>(narrow);
    return byte < 0x80 ? static_cast<wchar_t>(byte) : kCodePage437[byte - 0x80];
  });
  return BaseString(name.c_str());
}

BaseString NameOf(const EntryRecord& record) {
  return DecodeName(record.name, (record.flags & EntryRecord::kUtf8NameFlag) != 0);
}

/// The CRC-32 of ZIP, with the reflected polynomial 0xEDB88320.
class Crc32 {
 public:
  void Update(const std::uint8_t* bytes, std::size_t size) {
    for (const std::uint8_t byte : std::span(bytes, size)) {
      state_ = kTable[(state_ ^ byte) & 0xFF] ^ state_ >> 8;
    }
  }
  std::uint32_t value() const { return ~state_; }

 private:
  static constexpr auto kTable = [] {
    std::array<std::uint32_t, 256> table{};
    for (std::uint32_t i = 0; i < table.size(); ++i) {
      std::uint32_t remainder = i;
      for (int bit = 0; bit < 8; ++bit) {
        remainder = remainder >> 1 ^ (remainder & 1 ? 0xEDB88320 : 0);
      }
      table[i] = remainder;
    }
    return table;
  }();

  std::uint32_t state_ = 0xFFFFFFFF;
};

Error BadCrc(const BaseString& name) { return Malformed("zipfmt: bad-crc(%s)", name); }

/// An entry's bytes, to be read but never changed, whatever the archive file allows. It sums up
/// what is read from its start onwards, so that reading it in order costs no second read; the read
/// that reaches its end reads whatever was skipped, and throws when the sum is not the entry's.
class EntryFile : public Faces<File> {
 public:
  EntryFile(FacePtr<File> window, std::uint32_t crc, BaseString name)
      : window_(std::move(window)), size_(window_->GetSize()), crc_(crc), name_(std::move(name)) {}

  std::uint32_t GetCapabilities() override { return kReadable; }
  std::uint64_t GetSize() override { return size_; }
  Binary Read(std::uint64_t position, std::uint32_t count) override {
    Binary piece = window_->Read(position, count);
    const std::uint64_t end = position + piece.size();
    const std::lock_guard lock(mutex_);
    if (state_ == State::kSumming) {
      if (position <= summed_ && summed_ < end) {
        sum_.Update(piece.data() + (summed_ - position), end - summed_);
        summed_ = end;
      }
      // Nothing where bytes should be: the archive has been cut since.
      if (end >= size_ || (piece.empty() && count > 0)) Finish();
    }
    if (state_ == State::kDamaged) throw BadCrc(name_);
    return piece;
  }
  void SetSize(std::uint64_t) override { throw Error::WithInternalLayer("zip-rd-only(sl)", kTag); }
  void Write(std::uint64_t, const Binary&) override {
    throw Error::WithInternalLayer("zip-rd-only(wr)", kTag);
  }
  // Nothing is ever written through it, so nothing waits to be stored.
  void Flush() override {}

 private:
  enum class State { kSumming, kSound, kDamaged };

  void Finish() {
    static constexpr std::uint32_t kPieceSize = 1 << 20;
    while (summed_ < size_) {
      const Binary piece = window_->Read(summed_, kPieceSize);
      if (piece.empty()) break;
      sum_.Update(piece.data(), piece.size());
      summed_ += piece.size();
    }
    state_ = summed_ == size_ && sum_.value() == crc_ ? State::kSound : State::kDamaged;
  }

  const FacePtr<File> window_;
  const std::uint64_t size_;
  const std::uint32_t crc_;
  const BaseString name_;
  CriticalSection mutex_;  // Guards the fields below.
  State state_ = State::kSumming;
  Crc32 sum_;
  std::uint64_t summed_ = 0;  // Bytes from the start that sum_ holds.
};

}  // namespace

const ZipArchive::Entry* ZipArchive::Entry::Find(std::wstring_view name) const {
  const auto found = children.find(name);
  return found == children.end() ? nullptr : found->second;
}

ZipArchive::ZipArchive(FacePtr<File> file) : file_(std::move(file)), entries_(1) { Walk(); }

FacePtr<File> ZipArchive::OpenEntry(const Entry& entry, const BaseString& name) const {
  if (entry.encrypted) {
    throw Malformed("zip: %s is encrypted, only plain entries are supported", name);
  }
  const std::uint64_t total = file_->GetSize();
  const std::uint64_t rest = total < entry.offset ? 0 : total - entry.offset;
  const std::uint64_t length = std::min<std::uint64_t>(rest, entry.size);
  // No read would ever reach the end of an empty entry.
  if (length == 0 && entry.crc != 0) throw BadCrc(name);
  return Make<EntryFile>(
      Object::CreateObject<Memory::FileFactory>()->CreateFileWindow(file_, entry.offset, length),
      entry.crc, name);
}

void ZipArchive::Walk() {
  // Read first, so that each entry is compared with it as it is found. The walk's own errors come
  // before what is wrong with the directory.
  const Directory directory(*file_);
  std::uint64_t position = 0;
  std::size_t walked = 0;
  for (;; ++walked) {
    const Binary header = ReadExact(*file_, position, kHeaderSize);
    const std::uint32_t signature =
        header.size() < sizeof(std::uint32_t) ? 0 : FieldOf<std::uint32_t>(header, 0);
    if (signature == kDirectorySignature || signature == kDirectoryEndSignature) break;
    if (signature != kLocalHeaderSignature) throw Malformed("zipfmt: unexp-sig(%08x)", signature);
    if (header.size() < kHeaderSize) throw Malformed("zipfmt: rd-hdr(%d)", header.size());
    position = ReadEntry(position, header, directory, walked);
  }

  // The directory lists exactly the entries that were walked, right after them. Otherwise the two
  // tell different stories, and neither can be trusted.
  if (position != directory.start()) throw Malformed("zipfmt: bad-dir-end");
  if (walked < directory.records().size()) {
    throw Malformed("zipfmt: dir-mismatch(%s)", NameOf(directory.records()[walked]));
  }
}

std::uint64_t ZipArchive::ReadEntry(std::uint64_t position, const Binary& header,
                                    const Directory& directory, std::size_t index) {
  const auto name_size = FieldOf<std::uint16_t>(header, kNameSizeAt);
  const Binary name_bytes = ReadExact(*file_, position + kHeaderSize, name_size);
  if (name_bytes.size() < name_size) throw Malformed("zipfmt: rd-fn(%d)", name_size);
  const EntryRecord local = {
      .offset = position,
      .flags = FieldOf<std::uint16_t>(header, kFlagsAt),
      .method = FieldOf<std::uint16_t>(header, kMethodAt),
      .crc = FieldOf<std::uint32_t>(header, kCrcAt),
      .size = FieldOf<std::uint32_t>(header, kDataSizeAt),
      .original_size = FieldOf<std::uint32_t>(header, kOriginalSizeAt),
      .name = {reinterpret_cast<const char*>(name_bytes.data()), name_bytes.size()}};
  const BaseString name = NameOf(local);

  if (local.method != kStoredMethod) {
    throw Malformed("zip: %s is compressed (method %d), only 'STORE' is supported", name,
                    local.method);
  }
  const std::uint64_t offset =
      position + kHeaderSize + name_size + FieldOf<std::uint16_t>(header, kExtraSizeAt);
  if (offset >= Entry::kFolderOffset) throw Malformed("zipfmt: big-offset(%s)", name);

  // A damaged directory is told once the walk has found nothing else, unless this entry's writer
  // learnt its sizes only after its data: the directory alone has them then.
  const bool streamed = (local.flags & EntryRecord::kDescriptorFlag) != 0;
  EntryRecord known = local;
  if (streamed || !directory.damaged()) {
    const std::vector<EntryRecord>& listed = directory.records();
    if (index >= listed.size() || !local.Agrees(listed[index])) {
      throw Malformed("zipfmt: dir-mismatch(%s)", name);
    }
    known = listed[index];
  }
  // The descriptor behind the data must say what the directory says.
  std::uint32_t descriptor_size = 0;
  if (streamed) {
    const Binary descriptor =
        ReadExact(*file_, offset + known.size, sizeof(std::uint32_t) + kDescriptorSize);
    const auto says_known = [&](std::size_t at) {
      return descriptor.size() >= at + kDescriptorSize &&
             FieldOf<std::uint32_t>(descriptor, at) == known.crc &&
             FieldOf<std::uint32_t>(descriptor, at + 4) == known.size &&
             FieldOf<std::uint32_t>(descriptor, at + 8) == known.original_size;
    };
    if (descriptor.size() >= sizeof(std::uint32_t) &&
        FieldOf<std::uint32_t>(descriptor, 0) == kDescriptorSignature && says_known(4)) {
      descriptor_size = sizeof(std::uint32_t) + kDescriptorSize;
    } else if (says_known(0)) {
      descriptor_size = kDescriptorSize;
    } else {
      throw Malformed("zipfmt: dir-mismatch(%s)", name);
    }
  }
  // Stored bytes are the original bytes, so one of two sizes that differ is wrong, and nobody can
  // tell which. Encrypted data begins with what its cipher needs, and is never handed out.
  const bool encrypted = (local.flags & kEncryptedFlag) != 0;
  if (!encrypted && known.size != known.original_size) {
    throw Malformed("zipfmt: size-mismatch(%s)", name);
  }
  AddEntry(name.view(), {.offset = static_cast<std::uint32_t>(offset),
                         .size = known.size,
                         .crc = known.crc,
                         .encrypted = encrypted,
                         .children = {}});
  return offset + known.size + descriptor_size;
}

void ZipArchive::AddEntry(std::wstring_view name, const Entry& file) {
  Entry* parent = &entries_.front();
  for (std::size_t start = 0; start < name.size();) {
    const std::size_t end = std::min(name.find(L'/', start), name.size());
    Entry*& child = parent->children[std::wstring(name.substr(start, end - start))];
    if (end == name.size()) {
      if (child) throw Clash("zipfmt: file-dup(%s)", name);
      child = &entries_.emplace_back(file);
    } else if (!child) {
      child = &entries_.emplace_back();
    } else if (!child->IsFolder()) {
      throw Clash("zipfmt: file-and-dir(%s)", name.substr(0, end));
    }
    parent = child;
    start = end + 1;
  }
}

}  // namespace Io::Zip
