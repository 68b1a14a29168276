#include "zv/runtime/binary.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void Wipe(void* memory, std::size_t size) noexcept {
  std::memset(memory, 0, size);
  // Tells the compiler that the zeros are read, so that it cannot drop the store before a free.
  asm volatile("" : : "r"(memory) : "memory");
}

Binary::Binary(const void* bytes, std::size_t size) {
  if (size != 0) std::memcpy(CtorPrepareWriting(size), bytes, size);
}

void Binary::Free(Block* block) noexcept {
  Wipe(block->data(), block->capacity);
  std::free(block);
}

std::uint8_t* Binary::Extend(std::size_t count, bool keep, bool zero) {
  if (count == 0) return nullptr;
  const std::size_t old_size = size();
  const Block* const old_block = block_;
  // The sum must not wrap; a count that is too large by itself is refused all the same.
  std::uint8_t* const bytes = PrepareWriting(std::max(count, old_size + count), keep);
  if (zero) {
    const std::size_t from = keep ? old_size : 0;
    std::memset(bytes + from, 0, (block_ == old_block ? size() : capacity()) - from);
  }
  return bytes + old_size;
}

Binary Binary::Slice(std::size_t offset, std::size_t count) const {
  if (offset == 0 && count >= size()) return *this;
  if (offset >= size()) return {};
  return {data() + offset, std::min(count, size() - offset)};
}

Binary& Binary::operator+=(const Binary& other) {
  if (empty()) return *this = other;
  if (const std::uint32_t count = other.size()) {
    // Extended first: `other` may be this buffer, whose bytes then move.
    std::uint8_t* const end = Extend(count);
    std::memcpy(end, other.data(), count);
  }
  return *this;
}

Binary Binary::operator+(const Binary& other) const {
  Binary result = *this;
  result += other;
  return result;
}

std::strong_ordering Binary::operator<=>(const Binary& other) const noexcept {
  const std::size_t common = std::min(size(), other.size());
  const int order = common == 0 ? 0 : std::memcmp(data(), other.data(), common);
  return order != 0 ? order <=> 0 : size() <=> other.size();
}
