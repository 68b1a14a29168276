#include <windows.h>

#include <climits>
#include <cstring>

#include "zv/runtime/archive.h"

namespace {

constexpr std::uint32_t kUtf16BigEndian = 1201;

bool IsUtf16(std::uint32_t code_page) {
  return code_page == WcsTraits::kUtf16 || code_page == kUtf16BigEndian;
}

int Decode(const void* stored, std::uint32_t code_page, std::uint32_t size, wchar_t* text,
           std::uint32_t length) {
  return MultiByteToWideChar(code_page, 0, static_cast<const char*>(stored), static_cast<int>(size),
                             text, static_cast<int>(length));
}

}  // namespace

ArchiveFormat ReadArchive::RetrieveFormat(const Binary& buffer) {
  ArchiveFormat format = ArchiveFormat::kNative;
  if (!buffer.empty()) buffer.CopyTo(&format, sizeof(format));
  if (format != ArchiveFormat::kNative && format != ArchiveFormat::kSwapped &&
      format != ArchiveFormat::kUnaligned) {
    throw Error::WithLayer(ErrorCode::kMalformed);
  }
  return format;
}

const std::uint8_t* ReadArchive::StartReading(std::uint32_t& count, std::uint32_t alignment) {
  // In 64 bits nothing here can wrap.
  std::uint64_t start = position_;
  while (alignment > 1 && start % alignment != sizeof(ArchiveFormat) % alignment) ++start;
  if (start + count > end_) throw Error::WithLayer(ErrorCode::kMalformed);
  position_ = static_cast<std::uint32_t>(start);
  count = end_ - position_;
  return buffer_.data() + position_;
}

std::uint32_t WcsTraits::GetSerializedSize(const void* stored, std::uint32_t code_page,
                                           std::uint32_t target_code_page,
                                           std::uint32_t size) noexcept {
  if (target_code_page != kUtf16 || size >= INT_MAX) return 0;
  if (IsUtf16(code_page)) return (size / sizeof(wchar_t) + 1) * sizeof(wchar_t);
  const int length = Decode(stored, code_page, size, nullptr, 0);
  return length > 0 ? (length + 1U) * sizeof(wchar_t) : 0;
}

void WcsTraits::SerializeFrom(wchar_t* text, std::uint32_t text_size, const void* stored,
                              std::uint32_t code_page, std::uint32_t size) noexcept {
  std::uint32_t length = text_size / sizeof(wchar_t) - 1;
  if (IsUtf16(code_page)) {
    std::memcpy(text, stored, length * sizeof(wchar_t));
    if (code_page == kUtf16BigEndian) {
      for (std::uint32_t i = 0; i < length; ++i) text[i] = _byteswap_ushort(text[i]);
    }
  } else {
    length = Decode(stored, code_page, size, text, length);
  }
  text[length] = 0;
}
