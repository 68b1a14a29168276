#pragma once

// Filters that cut a stream into chunks of a chosen size. Each belongs to one thread at a time, and
// begins with the sizes 1 and `Binary::kMaxSize`, which leave the pieces as they come.

#include <cstdint>

#include "zv/io/stream.h"

namespace Io {

/// Holds bytes back until they make a chunk. Only `Terminate` passes on a shorter one; without it
/// the held bytes are lost. When the inner sink throws, the rest of that write is dropped and the
/// bytes of earlier writes stay held.
struct BufferingSink : FilteringSink {
  using Base = FilteringSink;
  static constexpr wchar_t kId[] = L"IID_Io::BufferingSink";

  struct Creator : BaseFace {
    using Base = BaseFace;
    static constexpr wchar_t kId[] = L"IID_Io::BufferingSink::Creator";
    static constexpr wchar_t kClassId[] = L"CID_Io::BufferingSink_Creator";

    /// A null `inner` throws.
    virtual FacePtr<BufferingSink> Create(const FacePtr<Sink>& inner) = 0;
  };

  /// Holds from the next operation on. `min` is raised to 1, and `max` to `min`.
  virtual void SetChunkSizes(std::uint32_t min, std::uint32_t max) = 0;
};

/// Reads ahead until it has a chunk; a shorter one means that the inner source has ended. No byte
/// is lost when the inner source throws.
struct BufferingSource : FilteringSource {
  using Base = FilteringSource;
  static constexpr wchar_t kId[] = L"IID_Io::BufferingSource";

  struct Creator : BaseFace {
    using Base = BaseFace;
    static constexpr wchar_t kId[] = L"IID_Io::BufferingSource::Creator";
    static constexpr wchar_t kClassId[] = L"CID_Io::BufferingSource_Creator";

    /// A null `inner` throws.
    virtual FacePtr<BufferingSource> Create(const FacePtr<Source>& inner) = 0;
  };

  /// Holds from the next read on. `min` is raised to 1, and `max` to `min`.
  virtual void SetChunkSizes(std::uint32_t min, std::uint32_t max) = 0;
  /// Keeps all that is read from here on, and forgets what an earlier mark kept.
  virtual void Mark() = 0;
  /// Forgets what was read since the mark, and keeps nothing more.
  virtual void Unmark() = 0;
  /// Goes back to the mark, which stays. Does nothing when there is none.
  virtual void Rewind() = 0;
};

}  // namespace Io
