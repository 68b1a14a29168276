/*
 * Packs numbers, strings, byte blocks and whole archives into one buffer behind a format tag, and
 * reads them back. The numbers and blocks carry no type, so a reader has to make the calls that
 * mirror the writer's, in the same order. The writer aligns numbers to their own size, counted
 * from behind the tag, and the reader asks for the same alignment unless the tag says that there
 * is none. The tag also tells whether the bytes of numbers have to be reversed.
 */
#include "zv/runtime/archive.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr std::uint32_t kTagSize = sizeof(ArchiveFormat);
constexpr std::uint32_t kFirstCapacity = 512;
constexpr std::uint32_t kNestedAlignment = 8;
constexpr std::uint32_t kLargestCodePage = 0xFFFF;

// Copies the bytes out first, so `bytes` needs no alignment. With `swapped`, the bytes 00 00 00 01
// give 1 on a little-endian machine.
template <class T>
T LoadNumber(const std::uint8_t* bytes, bool swapped) {
  std::uint8_t ordered[sizeof(T)];
  std::copy_n(bytes, sizeof(T), ordered);
  if (swapped) std::reverse(std::begin(ordered), std::end(ordered));
  T value;
  std::memcpy(&value, ordered, sizeof(T));
  return value;
}

}  // namespace

WriteArchive::WriteArchive() {
  std::uint8_t* const bytes = buffer_.PrepareWriting(kFirstCapacity, false, true);
  std::memset(bytes, 0, kFirstCapacity);
  const ArchiveFormat format = ArchiveFormat::kNative;
  std::memcpy(buffer_.Extend(kTagSize), &format, kTagSize);
}

std::uint8_t* WriteArchive::Reserve(std::size_t size, std::uint32_t alignment) {
  // With 5 bytes behind the tag and an alignment of 4, the gap is (4 - 1) % 4 = 3. The outer
  // remainder turns a gap of 4 into 0 when the end is aligned already.
  const std::size_t gap = (alignment - (buffer_.size() - kTagSize) % alignment) % alignment;
  // The sum must not wrap; a size that is too large by itself is refused all the same.
  std::uint8_t* const added = buffer_.Extend(std::max(size, gap + size), true, true);
  // A null stays null here instead of becoming a small address that looks valid.
  return added ? added + gap : nullptr;
}

template <class T>
void WriteArchive::WriteNumber(T value) {
  std::memcpy(Reserve(sizeof(T), sizeof(T)), &value, sizeof(T));
}

void WriteArchive::WriteBool(bool value) { WriteNumber<std::uint8_t>(value); }
void WriteArchive::WriteUInt16(std::uint16_t value) { WriteNumber(value); }
void WriteArchive::WriteUInt32(std::uint32_t value) { WriteNumber(value); }
void WriteArchive::WriteUInt64(std::uint64_t value) { WriteNumber(value); }

void WriteArchive::WriteString(const BaseString& text) {
  // An empty string is a lone zero, without code page or text, and ReadString stops after it
  // accordingly.
  if (text.empty()) return WriteUInt32(0);
  // In bytes and with the NUL: "ab" takes (2 + 1) * 2 = 6.
  const auto size = static_cast<std::uint32_t>((text.length() + 1) * sizeof(wchar_t));
  const std::uint32_t header[] = {size, WcsTraits::kUtf16};
  // Reserved in one piece, so that only the header is aligned and the text follows it without a
  // gap.
  std::uint8_t* const field = Reserve(sizeof(header) + size, sizeof(size));
  std::memcpy(field, header, sizeof(header));
  std::memcpy(field + sizeof(header), text.c_str(), size);
}

void WriteArchive::WriteIdString(std::uint64_t id, const BaseString& text) {
  WriteUInt64(id);
  WriteString(text);
}

void WriteArchive::WriteBinary(const Binary& bytes) {
  WriteUInt32(bytes.size());
  bytes.CopyTo(Reserve(bytes.size(), 1), bytes.size());
}

void WriteArchive::AppendArchive(const WriteArchive& inner) {
  const Binary bytes = inner.buffer_;  // A copy, since `inner` may be this archive.
  const std::uint32_t size = bytes.size() - kTagSize;
  WriteUInt32(size);
  // The contents go in without their tag. Their gaps were worked out from offset 0, and a start at
  // a multiple of 8, the widest number written here, keeps them right in the outer archive.
  bytes.CopyTo(Reserve(size, kNestedAlignment), size, kTagSize);
}

Binary WriteArchive::GetBinary() const { return buffer_.size() > kTagSize ? buffer_ : Binary(); }

// The other initializers need `buffer` before the last one moves it away. Members are initialized
// in the order of their declaration, so `buffer_` has to stay declared behind them.
ReadArchive::ReadArchive(Binary buffer)
    : format_(RetrieveFormat(buffer)),
      position_(buffer.empty() ? 0 : kTagSize),
      end_(buffer.size()),
      buffer_(std::move(buffer)) {}

const std::uint8_t* ReadArchive::Consume(std::uint32_t count, std::uint32_t alignment) {
  std::uint32_t remaining = count;
  const std::uint8_t* const bytes =
      StartReading(remaining, format_ == ArchiveFormat::kUnaligned ? 1 : alignment);
  position_ += count;
  return bytes;
}

template <class T>
T ReadArchive::ReadNumber() {
  return LoadNumber<T>(Consume(sizeof(T), sizeof(T)), format_ == ArchiveFormat::kSwapped);
}

bool ReadArchive::ReadBool() { return ReadNumber<std::uint8_t>() != 0; }
std::uint16_t ReadArchive::ReadUInt16() { return ReadNumber<std::uint16_t>(); }
std::uint32_t ReadArchive::ReadUInt32() { return ReadNumber<std::uint32_t>(); }
std::uint64_t ReadArchive::ReadUInt64() { return ReadNumber<std::uint64_t>(); }

BaseString ReadArchive::ReadString() {
  constexpr std::uint32_t kWord = sizeof(std::uint32_t);
  const std::uint8_t* const size_field = Consume(kWord, kWord);
  // Zero reads the same in either byte order, so it can be tested before the order is known.
  if (LoadNumber<std::uint32_t>(size_field, false) == 0) return {};

  // A string tells its own byte order, whatever the archive's tag says: no code page is that large.
  const std::uint8_t* const code_page_field = Consume(kWord, 1);
  // A code page of 0x04E4 stored the other way round reads as 0xE4040000, far above the limit.
  const bool swapped = LoadNumber<std::uint32_t>(code_page_field, false) > kLargestCodePage;
  const auto size = LoadNumber<std::uint32_t>(size_field, swapped);
  const auto code_page = LoadNumber<std::uint32_t>(code_page_field, swapped);
  const std::uint8_t* const stored = Consume(size, 1);

  const std::uint32_t text_size =
      WcsTraits::GetSerializedSize(stored, code_page, WcsTraits::kUtf16, size);
  if (text_size == 0) throw Error::WithLayer(ErrorCode::kMalformed);
  BaseString text;
  WcsTraits::SerializeFrom(text.Reserve(text_size, false), text_size, stored, code_page, size);
  return text;
}

// The braces matter: their contents are evaluated from left to right, so the id is read before the
// text, as WriteIdString wrote them.
IdString ReadArchive::ReadIdString() { return {ReadUInt64(), ReadString()}; }

Binary ReadArchive::ReadBinary() {
  const std::uint32_t size = ReadUInt32();
  return {Consume(size, 1), size};
}

ReadArchive ReadArchive::ReadNested() {
  const std::uint32_t size = ReadUInt32();
  Consume(size, kNestedAlignment);
  ReadArchive inner = *this;
  inner.end_ = position_;
  // Counted back from the end of the contents, because any gap before them has been passed by now.
  // The copy keeps the outer format, as nested contents have no tag of their own.
  inner.position_ = position_ - size;
  return inner;
}
