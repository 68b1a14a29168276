/*
 * Holds text in a heap block made of a header, with a reference count and a capacity in bytes,
 * followed by the characters and a NUL. Several strings may point to one block, so a method that
 * writes first checks `IsShared` and moves to a block of its own if others hold this one.
 * Allocation and copying come before the release of the old block, because the new text may lie
 * inside it and a failed allocation must leave the string as it was.
 */
#include "zv/runtime/shared_text.h"

#include <windows.h>

#include <algorithm>
#include <bit>
#include <cstdlib>
#include <new>
#include <string>

#include "zv/runtime/error.h"

namespace {

constexpr std::size_t kMaxBytes = 0xFFFFFF00;  // The largest size that rounds within 32 bits.

/// The bytes that `length` characters and their NUL take.
template <class Char>
std::size_t BytesFor(std::size_t length) {
  return (std::min(length, kMaxBytes) + 1) * sizeof(Char);
}

}  // namespace

/// The block that all empty strings of the module share. It is on the heap, because the strings
/// may outlive the module.
template <class Char>
class SharedText<Char>::EmptyBlock {
 public:
  static Char* Acquire() {
    [[maybe_unused]] const auto* const instantiated = &owner_;
    Char* block = shared_;
    if (!block) {
      Char* const fresh = AllocateExactly(sizeof(Char));
      // After the module's teardown nothing would release a published block, so the caller gets
      // this one for itself, with the count of 1 it was born with.
      if (destroyed_) return fresh;
      if (shared_.compare_exchange_strong(block, fresh)) {
        block = fresh;
      } else {
        ReleaseBuffer(fresh);
      }
    }
    // The count of 1 from the allocation belongs to `shared_`; this one is the caller's. The first
    // `Acquire` thus leaves the count at 2.
    ++HeaderOf(block).count;
    return block;
  }

 private:
  // Gives back the caller's reference but leaves the one of `shared_`, so the destructor is sure
  // to find a block there.
  EmptyBlock() { ReleaseBuffer(Acquire()); }

  ~EmptyBlock() {
    // A program's statics go while its other threads still run, and may be about to use the block.
    if (Module::GetInstance() == GetModuleHandleW(nullptr)) return;
    // Set before the block is taken away, so that a thread that finds `shared_` null because of
    // the exchange also learns not to publish another.
    destroyed_ = true;
    ReleaseBuffer(shared_.exchange(nullptr));
  }

  // Constant initialization lets strings in other statics call `Acquire` before `owner_` is
  // constructed.
  static inline constinit std::atomic<Char*> shared_ = nullptr;
  static inline constinit std::atomic<bool> destroyed_ = false;
  static const EmptyBlock owner_;
};

template <class Char>
const typename SharedText<Char>::EmptyBlock SharedText<Char>::EmptyBlock::owner_;

template <class Char>
Char* SharedText<Char>::AllocateExactly(std::size_t bytes) {
  void* const memory = std::malloc(sizeof(Header) + bytes);
  if (!memory) {
    // An `Error` holds strings itself, so it cannot report that not even an empty one fits.
    if (bytes == sizeof(Char)) throw std::bad_alloc();
    throw Error::WithLayer(ERROR_NOT_ENOUGH_MEMORY);
  }
  Char* const text =
      reinterpret_cast<Char*>(new (memory) Header{1, static_cast<std::uint32_t>(bytes)} + 1);
  *text = 0;
  return text;
}

template <class Char>
Char* SharedText<Char>::Allocate(std::size_t bytes) {
  constexpr std::size_t kSmallest = 8 * sizeof(Char);
  constexpr std::size_t kStep = 128 * sizeof(Char);
  // Checked before rounding, so the result still fits the header's 32-bit capacity. For `char`, 6
  // bytes become 8, 20 become 32 and 129 become 256.
  if (bytes > kMaxBytes) throw Error::WithLayer(ERROR_ARITHMETIC_OVERFLOW);
  return AllocateExactly(bytes <= kStep ? std::max(kSmallest, std::bit_ceil(bytes))
                                        : (bytes + kStep - 1) / kStep * kStep);
}

template <class Char>
void SharedText<Char>::ReleaseBuffer(Char* text) noexcept {
  Header& header = HeaderOf(text);
  if (--header.count != 0) return;
  Wipe(text, header.capacity);
  std::free(&header);
}

template <class Char>
SharedText<Char>::SharedText() : text_(EmptyBlock::Acquire()) {}

template <class Char>
SharedText<Char>::SharedText(View text)
    : text_(text.empty() ? EmptyBlock::Acquire() : Allocate(BytesFor<Char>(text.size()))) {
  if (!text.empty()) text_[text.copy(text_, text.size())] = 0;
}

template <class Char>
Char* SharedText<Char>::Reserve(std::size_t bytes, bool keep) {
  // An unshared block is enough for 0 bytes, so that request gets past here only to split off a
  // shared one, at the exact size of its text.
  if (!IsShared() && capacity() >= bytes) return text_;
  const View text = view();
  const std::size_t text_bytes = BytesFor<Char>(text.size());
  Char* const block = bytes == 0 ? AllocateExactly(text_bytes)
                                 : Allocate(keep ? std::max(bytes, text_bytes) : bytes);
  if (keep) block[text.copy(block, text.size())] = 0;
  ReleaseBuffer(std::exchange(text_, block));
  return text_;
}

template <class Char>
void SharedText<Char>::Append(View text) {
  if (text.empty()) return;
  const std::size_t old_length = length();
  // "ab" plus five `char`s takes 2 + 5 + 1 = 8 bytes and still fits the smallest block; a sixth
  // needs a new one.
  const std::size_t bytes = BytesFor<Char>(old_length + text.size());
  // When the block is replaced, the old one has to outlive the copy: `text` may lie in it.
  const SharedText old = capacity() < bytes || IsShared() ? *this : SharedText();
  Char* const end = Reserve(bytes, true) + old_length;
  end[text.copy(end, text.size())] = 0;
}

template <class Char>
void SharedText<Char>::AppendChars(Char character, std::size_t count) {
  const std::size_t old_length = length();
  Char* const text = Reserve(BytesFor<Char>(old_length + std::min(count, kMaxBytes)), true);
  *std::fill_n(text + old_length, count, character) = 0;
}

template <class Char>
void SharedText<Char>::Assign(View text) {
  if (text.empty()) {
    Clear();
  } else if (IsShared() || capacity() < BytesFor<Char>(text.size())) {
    *this = SharedText(text);
  } else {
    // `text` may be a part of this very string, so the ranges can overlap, as when "abcd" is cut
    // to its own "cd".
    std::char_traits<Char>::move(text_, text.data(), text.size());
    text_[text.size()] = 0;
  }
}

template <class Char>
void SharedText<Char>::AssignText(const Char* text) {
  Assign(text ? View(text) : View());
}

template <class Char>
void SharedText<Char>::AssignRange(const Char* first, const Char* last) {
  if (first == text_ && last == text_ + length()) return;
  Assign(first < last ? View(first, last) : View());
}

template <class Char>
void SharedText<Char>::TrimRight(const Char* set) {
  // For "ab  " and a set of one space this is 1, so two characters stay. If nothing is trimmed,
  // `AssignRange` sees the whole text and leaves even a shared block alone.
  const std::size_t last_kept = view().find_last_not_of(set);
  AssignRange(text_, text_ + (last_kept == View::npos ? 0 : last_kept + 1));
}

template <class Char>
void SharedText<Char>::Clear() {
  if (empty()) return;
  if (IsShared()) {
    *this = SharedText();
  } else {
    *text_ = 0;
  }
}

template class SharedText<char>;
template class SharedText<wchar_t>;
