// The files that show the bytes of another file or of a source.

#include <algorithm>
#include <deque>
#include <utility>

#include "factories.h"
#include "zv/io/memory.h"
#include "zv/runtime/critical_section.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/not_null.h"

namespace Io {
namespace Memory {
namespace {

constexpr char kTag[] = "memory";

// Shows `length` bytes of another file, from `offset` on, as a file of their own. The size is
// fixed, and is reported without asking the inner file.
class FileOnFile : public Faces<File> {
 public:
  FileOnFile(FacePtr<File> file, std::uint64_t offset, std::uint64_t length)
      : file_(std::move(file)), offset_(offset), length_(length) {}

  std::uint32_t GetCapabilities() override { return file_->GetCapabilities(); }
  std::uint64_t GetSize() override { return length_; }
  void SetSize(std::uint64_t) override { throw Error::WithInternalLayer("io-fof-sl", kTag); }

  Binary Read(std::uint64_t position, std::uint32_t count) override {
    if (position >= length_ || Wraps(position)) return {};
    // With a length of 100, a read of 20 bytes at 90 asks for 10. The result never exceeds
    // `count`, so the cast loses nothing.
    const std::uint64_t wanted = std::min<std::uint64_t>(count, length_ - position);
    return file_->Read(offset_ + position, static_cast<std::uint32_t>(wanted));
  }

  void Write(std::uint64_t position, const Binary& data) override {
    if (position >= length_ || data.empty()) return;
    if (Wraps(position)) throw Error::WithLayer(ERROR_ARITHMETIC_OVERFLOW);
    // What lies beyond the window is dropped without an error.
    file_->Write(offset_ + position, data.Slice(0, length_ - position));
  }

  void Flush() override { file_->Flush(); }

 private:
  // An unsigned sum that wraps is smaller than either operand: an offset of 2^64 - 10 and a
  // position of 20 give 10.
  bool Wraps(std::uint64_t position) const { return offset_ + position < position; }

  const FacePtr<File> file_;
  const std::uint64_t offset_;
  const std::uint64_t length_;
};

// Gives random access to a source that can only be read forwards, by keeping all the pieces read
// so far. It reads no further than a request needs, but asking for the size reads to the end.
class FileOnSource : public Faces<File> {
 public:
  explicit FileOnSource(FacePtr<Io::Source> source) : source_(std::move(source)) {}

  std::uint32_t GetCapabilities() override { return kReadable; }

  std::uint64_t GetSize() override {
    // Declared before the lock, and so destroyed after it: the source is released with the mutex
    // free.
    FacePtr<Io::Source> ended;
    const std::lock_guard lock(mutex_);
    ended = PullPast(kToEnd);
    return size_;
  }

  Binary Read(std::uint64_t position, std::uint32_t count) override {
    FacePtr<Io::Source> ended;
    const std::lock_guard lock(mutex_);
    // No piece can answer a request for no bytes, so the search for one goes to the end.
    ended = PullPast(count == 0 ? kToEnd : position);
    if (position >= size_) return {};
    // Finds the first piece that ends after `position`; pieces are not empty and follow each other
    // without gaps. With pieces of 4 and 6 bytes, position 4 skips the first, which ends there,
    // and finds the second.
    const Piece& piece = *std::partition_point(pieces_.begin(), pieces_.end(), [&](const Piece& p) {
      return p.offset + p.bytes.size() <= position;
    });
    // Stops at the end of the piece, so a caller may get fewer bytes than `count` before the end
    // of the file and must read on from there.
    return piece.bytes.Slice(position - piece.offset, count);
  }

  void SetSize(std::uint64_t) override { throw Refusal("io-fos-ro(sl)"); }
  void Write(std::uint64_t, const Binary&) override { throw Refusal("io-fos-ro(wr)"); }
  void Flush() override { throw Refusal("io-fos-ro(fl)"); }

 private:
  struct Piece {
    std::uint64_t offset;
    Binary bytes;
  };

  static Error Refusal(const char* text_code) {
    return Error::WithInternalLayerCode(ErrorCode::kAccessRefused, text_code, kTag);
  }

  /// Pulls until the byte at `position` is there. When the source ends first, it is returned for
  /// the caller to release after the lock.
  FacePtr<Io::Source> PullPast(std::uint64_t position) {
    while (source_ && size_ <= position) {
      Binary bytes = source_->Read();
      // A null source_ marks the end, so later calls do not read again. If Read throws, nothing
      // has changed and a later call tries again.
      if (bytes.empty()) return std::exchange(source_, nullptr);
      // The old size is the new piece's offset, so it must be stored before size_ grows.
      pieces_.push_back({size_, std::move(bytes)});
      size_ += pieces_.back().bytes.size();
    }
    return nullptr;
  }

  CriticalSection mutex_;  // Guards all below, and is held while the source is read.
  FacePtr<Io::Source> source_;
  std::deque<Piece> pieces_;
  std::uint64_t size_ = 0;
};

class FileOnSourceFactory : public Object::TableFactory<FileFactory> {
 public:
  FileOnSourceFactory() { OfferSelf<FileFactory>(); }

  FacePtr<File> CreateFileWindow(const FacePtr<File>& file, std::uint64_t offset,
                                 std::uint64_t length) override {
    return Make<FileOnFile>(NotNull(file), offset, length);
  }

  FacePtr<File> CreateFromSource(const FacePtr<Source>& source) override {
    return Make<FileOnSource>(NotNull(source));
  }
};

}  // namespace
}  // namespace Memory

FacePtr<BaseFace> MakeFileOnSourceFactory() {
  return Object::MakeFactory<Memory::FileOnSourceFactory>();
}

}  // namespace Io
