#include "zip_archive.h"

#include <algorithm>
#include <utility>

#include "zv/io/memory.h"
#include "zv/runtime/create_object.h"

namespace Io::Zip {
namespace {

constexpr std::uint32_t kLocalHeaderSignature = 0x04034B50;
constexpr std::uint32_t kDirectorySignature = 0x02014B50;
constexpr std::uint32_t kDirectoryEndSignature = 0x06054B50;

// The local header, and where its fields are.
constexpr std::uint32_t kHeaderSize = 30;
constexpr std::size_t kFlagsAt = 6;
constexpr std::size_t kMethodAt = 8;
constexpr std::size_t kDataSizeAt = 18;
constexpr std::size_t kNameSizeAt = 26;
constexpr std::size_t kExtraSizeAt = 28;

constexpr std::uint16_t kStoredMethod = 0;
constexpr std::uint16_t kDescriptorFlag = 8;
constexpr std::uint32_t kDescriptorSize = 16;

/// ZIP is little-endian, as Windows is.
template <class T>
T FieldOf(const Binary& header, std::size_t offset) {
  T value;
  header.CopyTo(&value, sizeof(value), offset);
  return value;
}

template <class... Args>
Error Malformed(const char* text_code, const Args&... args) {
  return Error::WithInternalLayerCode(ErrorCode::kMalformed, text_code, kTag, args...);
}

Error Clash(const char* text_code, std::wstring_view name) {
  return Error::WithInternalLayer(text_code, kTag, BaseString(L"/") + BaseString(name));
}

}  // namespace

const ZipArchive::Entry* ZipArchive::Entry::Find(std::wstring_view name) const {
  const auto found = children.find(name);
  return found == children.end() ? nullptr : found->second;
}

ZipArchive::ZipArchive(FacePtr<File> file) : file_(std::move(file)), entries_(1) { Walk(); }

FacePtr<File> ZipArchive::OpenEntry(const Entry& entry) const {
  const std::uint64_t total = file_->GetSize();
  const std::uint64_t rest = total < entry.offset ? 0 : total - entry.offset;
  return Object::CreateObject<Memory::FileFactory>()->CreateFileWindow(
      file_, entry.offset, std::min<std::uint64_t>(rest, entry.size));
}

Binary ZipArchive::ReadExact(std::uint64_t position, std::uint32_t wanted) const {
  Binary bytes;
  while (bytes.size() < wanted) {
    const Binary piece = file_->Read(position + bytes.size(), wanted - bytes.size());
    if (piece.empty()) break;
    bytes += piece;
  }
  return bytes;
}

void ZipArchive::Walk() {
  for (std::uint64_t position = 0;;) {
    const Binary header = ReadExact(position, kHeaderSize);
    const std::uint32_t signature =
        header.size() < sizeof(std::uint32_t) ? 0 : FieldOf<std::uint32_t>(header, 0);
    if (signature == kDirectorySignature || signature == kDirectoryEndSignature) return;
    if (signature != kLocalHeaderSignature) throw Malformed("zipfmt: unexp-sig(%08x)", signature);
    if (header.size() < kHeaderSize) throw Malformed("zipfmt: rd-hdr(%d)", header.size());
    position = ReadEntry(position, header);
  }
}

std::uint64_t ZipArchive::ReadEntry(std::uint64_t position, const Binary& header) {
  const auto name_size = FieldOf<std::uint16_t>(header, kNameSizeAt);
  const Binary name_bytes = ReadExact(position + kHeaderSize, name_size);
  if (name_bytes.size() < name_size) throw Malformed("zipfmt: rd-fn(%d)", name_size);
  const BaseString name = BaseString::FromUtf8(name_bytes.data(), name_size);

  if (const auto method = FieldOf<std::uint16_t>(header, kMethodAt); method != kStoredMethod) {
    throw Malformed("zip: %s is compressed (method %d), only 'STORE' is supported", name, method);
  }
  const std::uint64_t offset =
      position + kHeaderSize + name_size + FieldOf<std::uint16_t>(header, kExtraSizeAt);
  if (offset >= Entry::kFolderOffset) throw Malformed("zipfmt: big-offset(%s)", name);
  const auto size = FieldOf<std::uint32_t>(header, kDataSizeAt);
  AddEntry(name.view(), static_cast<std::uint32_t>(offset), size);

  const bool has_descriptor = FieldOf<std::uint16_t>(header, kFlagsAt) & kDescriptorFlag;
  return offset + size + (has_descriptor ? kDescriptorSize : 0);
}

void ZipArchive::AddEntry(std::wstring_view name, std::uint32_t offset, std::uint32_t size) {
  Entry* parent = &entries_.front();
  for (std::size_t start = 0; start < name.size();) {
    const std::size_t end = std::min(name.find(L'/', start), name.size());
    Entry*& child = parent->children[std::wstring(name.substr(start, end - start))];
    if (end == name.size()) {
      if (child) throw Clash("zipfmt: file-dup(%s)", name);
      child = &entries_.emplace_back(Entry{offset, size, {}});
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
