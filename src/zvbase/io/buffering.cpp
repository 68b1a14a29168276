/*
 * Regroups a byte stream into chunks between a minimum and a maximum size, for writing and for
 * reading. The sink holds back bytes that do not yet make a minimum chunk, and Terminate sends
 * them as a last, shorter one. The source reads ahead until it has the minimum, then joins or
 * splits what it got. It can also replay what was read since a mark. Sizes may change between
 * calls and apply from the next one.
 */
#include "zv/io/buffering.h"

#include <algorithm>
#include <deque>
#include <utility>
#include <vector>

#include "factories.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/not_null.h"

namespace Io {
namespace Memory {
namespace {

struct ChunkSizes {
  // Keeps 1 <= min <= max: Set(0, 0) gives 1 and 1, Set(10, 4) gives 10 and 10. A minimum of 0
  // would keep the loop in Cut running for ever.
  void Set(std::uint32_t new_min, std::uint32_t new_max) {
    min = std::max(new_min, 1U);
    max = std::max(new_max, min);
  }

  std::uint32_t min = 1;
  std::uint32_t max = Binary::kMaxSize;
};

class BufferingSinkImpl : public Faces<BufferingSink> {
 public:
  explicit BufferingSinkImpl(FacePtr<Io::Sink> inner) : inner_(std::move(inner)) {}

  void Write(const Binary& data) override {
    Cut({});  // The sizes may have changed since the last write.
    Cut(data);
  }

  void Terminate() override {
    Cut({});
    if (!pending_.empty()) inner_->Write(pending_);
    pending_.Clear();
    inner_->Terminate();
  }

  FacePtr<Io::Sink> GetInner() override { return inner_; }
  void SetChunkSizes(std::uint32_t min, std::uint32_t max) override { sizes_.Set(min, max); }

 private:
  /// Adds `data` to the pending bytes, and passes on every chunk that they make.
  void Cut(const Binary& data) {
    const std::uint32_t accepted = pending_.size();
    pending_ += data;
    std::uint32_t passed = 0;
    try {
      // With sizes 4 and 6, 15 pending bytes go out as 6 and 6, and 3 stay.
      while (pending_.size() - passed >= sizes_.min) {
        const Binary chunk = pending_.Slice(passed, sizes_.max);
        inner_->Write(chunk);
        passed += chunk.size();
      }
    } catch (...) {
      // Keeps only bytes of earlier writes that were not passed on; those of the failed write are
      // dropped. With 3 accepted before, a failure at once leaves these 3, and one after 4 passed
      // leaves none.
      pending_ = pending_.Slice(passed, accepted - std::min(passed, accepted));
      throw;
    }
    pending_ = pending_.Slice(passed);
  }

  const FacePtr<Io::Sink> inner_;
  ChunkSizes sizes_;
  Binary pending_;
};

class BufferingSourceImpl : public Faces<BufferingSource> {
 public:
  explicit BufferingSourceImpl(FacePtr<Source> inner) : inner_(std::move(inner)) {}

  bool IsEnd() override { return ahead_.empty() && inner_->IsEnd(); }

  Binary Read() override {
    // Nothing is taken before all has been read, so that a failure of the source loses nothing.
    while (ahead_size_ < sizes_.min) {
      Binary chunk = inner_->Read();
      // The source has no more for now, so the result may fall short of the minimum.
      if (chunk.empty()) break;
      ahead_.push_back({std::move(chunk)});
      ahead_size_ += ahead_.back().bytes.size();
    }
    Binary result;
    // With sizes 4 and 6 and chunks of 3 and 5 ahead, this takes 3 and 3, and leaves 2.
    while (result.size() < sizes_.min && !ahead_.empty()) {
      result += Take(sizes_.max - result.size());
    }
    if (marked_ && !result.empty()) history_.push_back(result);
    return result;
  }

  FacePtr<Source> GetInner() override { return inner_; }
  void SetChunkSizes(std::uint32_t min, std::uint32_t max) override { sizes_.Set(min, max); }

  void Mark() override {
    Unmark();
    marked_ = true;
  }

  void Unmark() override {
    history_.clear();
    marked_ = false;
  }

  void Rewind() override {
    // Goes from the newest read to the oldest, so that the oldest ends up in front. The mark stays
    // set, and the replayed bytes are recorded again as they are read.
    for (; !history_.empty(); history_.pop_back()) {
      ahead_.push_front({history_.back()});
      ahead_size_ += history_.back().size();
    }
  }

 private:
  /// Counts what is gone from it, so that small reads do not copy a large rest again and again.
  struct Chunk {
    Binary bytes;
    std::uint32_t taken = 0;
  };

  /// At most `count` bytes of the first chunk ahead.
  Binary Take(std::uint32_t count) {
    Chunk& chunk = ahead_.front();
    Binary part = chunk.bytes.Slice(chunk.taken, count);
    chunk.taken += part.size();
    ahead_size_ -= part.size();
    if (chunk.taken == chunk.bytes.size()) ahead_.pop_front();
    return part;
  }

  const FacePtr<Source> inner_;
  ChunkSizes sizes_;
  bool marked_ = false;
  std::vector<Binary> history_;
  std::deque<Chunk> ahead_;
  // The bytes in ahead_ not yet taken; Read, Take and Rewind must keep it in step.
  std::uint64_t ahead_size_ = 0;
};

class BufferFactory
    : public Object::TableFactory<BufferingSource::Creator, BufferingSink::Creator> {
 public:
  BufferFactory() {
    OfferSelf<BufferingSource::Creator>();
    OfferSelf<BufferingSink::Creator>();
  }

  FacePtr<BufferingSource> Create(const FacePtr<Source>& inner) override {
    return Make<BufferingSourceImpl>(NotNull(inner));
  }

  FacePtr<BufferingSink> Create(const FacePtr<Io::Sink>& inner) override {
    return Make<BufferingSinkImpl>(NotNull(inner));
  }
};

}  // namespace
}  // namespace Memory

FacePtr<BaseFace> MakeBufferFactory() { return Object::MakeFactory<Memory::BufferFactory>(); }

}  // namespace Io
