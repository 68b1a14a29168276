#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "zv/runtime/binary.h"
#include "zv/runtime/error.h"

std::uint8_t* Binary::PrepareWriting(std::size_t size, bool keep, bool capacity_only) {
  if (size > kMaxSize) throw Error::WithLayer(ERROR_ARITHMETIC_OVERFLOW);
  if (!block_ && size == 0) return nullptr;

  const std::size_t old_size = keep ? this->size() : 0;
  const std::size_t new_size = capacity_only ? old_size : size;
  if (!block_ || block_->count > 1 || block_->capacity < size) {
    const std::size_t needed = std::max(size, new_size);
    std::size_t capacity = needed;
    if (needed > old_size) capacity = std::clamp<std::size_t>(2 * old_size, needed, kMaxSize);
    void* memory = std::malloc(sizeof(Block) + capacity);
    if (!memory) memory = std::malloc(sizeof(Block) + (capacity = needed));
    if (!memory) throw Error::WithLayer(ERROR_NOT_ENOUGH_MEMORY);

    Binary replacement;
    replacement.block_ = new (memory) Block{1, static_cast<std::uint32_t>(capacity), 0};
    std::copy_n(data(), std::min(old_size, new_size), replacement.block_->data());
    *this = std::move(replacement);
  }
  block_->size = static_cast<std::uint32_t>(new_size);
  return block_->data();
}

std::uint8_t* Binary::CtorPrepareWriting(std::size_t size) {
  Binary fresh;
  std::uint8_t* const bytes = fresh.PrepareWriting(size);
  *this = std::move(fresh);
  return bytes;
}

void Binary::SetSize(std::size_t size, bool keep) {
  const std::size_t kept = keep ? std::min<std::size_t>(size, this->size()) : 0;
  std::uint8_t* const bytes = PrepareWriting(size, keep);
  if (size > kept) std::memset(bytes + kept, 0, size - kept);
}

void Binary::Clear() noexcept { *this = Binary(); }

void Binary::CopyTo(void* destination, std::size_t count, std::size_t offset) const {
  if (offset > size() || count > size() - offset) throw Error::WithLayer(ErrorCode::kMalformed);
  if (count != 0) std::memcpy(destination, data() + offset, count);
}
