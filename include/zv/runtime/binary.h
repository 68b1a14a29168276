#pragma once

#include <atomic>
#include <compare>
#include <cstddef>
#include <cstdint>
#include <span>
#include <utility>

#include "zv/runtime/infra.h"

/// Bytes in a counted block that copies share, that is copied before a write, and wiped before it
/// is freed.
///
/// A size beyond `kMaxSize` or a failed allocation throws `Error` and leaves the buffer as it was.
class Binary {
 public:
  static constexpr std::uint32_t kMaxSize = 0xFFFFFFFF;

  constexpr Binary() noexcept = default;
  Binary(const void* bytes, std::size_t size);
  explicit Binary(std::span<const std::uint8_t> bytes) : Binary(bytes.data(), bytes.size()) {}
  Binary(const Binary& other) noexcept : block_(other.block_) {
    if (block_) ++block_->count;
  }
  Binary(Binary&& other) noexcept : block_(std::exchange(other.block_, nullptr)) {}
  Binary& operator=(Binary other) noexcept {
    std::swap(block_, other.block_);
    return *this;
  }
  ~Binary() {
    if (block_ && --block_->count == 0) Free(block_);
  }

  /// Null when there is no block.
  const std::uint8_t* data() const noexcept { return block_ ? block_->data() : nullptr; }
  std::uint32_t size() const noexcept { return block_ ? block_->size : 0; }
  std::uint32_t capacity() const noexcept { return block_ ? block_->capacity : 0; }
  bool empty() const noexcept { return size() == 0; }
  const std::uint8_t* begin() const noexcept { return data(); }
  const std::uint8_t* end() const noexcept { return data() + size(); }

  /// Returns, for writing, an unshared block with room for `size` bytes; it grows geometrically.
  /// `size` becomes the size unless `capacity_only`. New bytes, and all of them without `keep`,
  /// are the caller's to write.
  ZV_INFRA std::uint8_t* PrepareWriting(std::size_t size, bool keep = false,
                                        bool capacity_only = false);
  /// Returns, for writing, a new block of exactly `size` bytes.
  ZV_INFRA std::uint8_t* CtorPrepareWriting(std::size_t size);
  /// Changes the size. New bytes, and all of them without `keep`, are zero.
  ZV_INFRA void SetSize(std::size_t size, bool keep = true);
  /// Lets go of the block.
  ZV_INFRA void Clear() noexcept;
  /// Copies `count` bytes from `offset`. Throws `ErrorCode::kMalformed` unless all are there.
  ZV_INFRA void CopyTo(void* destination, std::size_t count, std::size_t offset = 0) const;

  /// Adds `count` bytes at the end and returns them for writing; null for a count of 0. With
  /// `zero` they are zero, and so is all capacity that the block did not have before.
  std::uint8_t* Extend(std::size_t count, bool keep = true, bool zero = false);
  /// At most `count` bytes from `offset`. Asking for all of them shares the block.
  Binary Slice(std::size_t offset, std::size_t count = kMaxSize) const;

  /// Appending to an empty buffer shares the other's block.
  Binary& operator+=(const Binary& other);
  Binary operator+(const Binary& other) const;

  bool operator==(const Binary& other) const noexcept { return (*this <=> other) == 0; }
  std::strong_ordering operator<=>(const Binary& other) const noexcept;

 private:
  struct Block {
    std::uint8_t* data() noexcept { return reinterpret_cast<std::uint8_t*>(this + 1); }

    std::atomic<std::uint32_t> count;
    std::uint32_t capacity;
    std::uint32_t size;
  };

  static void Free(Block* block) noexcept;

  Block* block_ = nullptr;
};

/// Overwrites memory with zeros, even when nothing reads it afterwards.
void Wipe(void* memory, std::size_t size) noexcept;
