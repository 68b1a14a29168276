#pragma once

// The bzip2 filters. Each belongs to one thread at a time. A failure of libbz2 that is not the
// data's fault throws "bzerr %d" with its result code, or "bzinterr %d".

#include <cstdint>

#include "zv/io/stream.h"

namespace Io::Bz2 {

/// Writes one bzip2 stream, which `Terminate` completes. After that, and after any failure, `Write`
/// and `Terminate` throw "bz-closed".
struct Compressor : FilteringSink {
  using Base = FilteringSink;
  static constexpr wchar_t kId[] = L"IID_Io::Bz2::Compressor";

  struct Creator : BaseFace {
    using Base = BaseFace;
    static constexpr wchar_t kId[] = L"IID_Io::Bz2::Compressor::Creator";
    static constexpr wchar_t kClassId[] = L"CID_Io::Bz2::Compressor_Creator";

    /// `block_size` counts 100,000 bytes. A value outside 1 to 9 throws, as does a null `inner`.
    virtual FacePtr<Compressor> Create(const FacePtr<Sink>& inner, std::uint32_t block_size) = 0;
  };
};

/// Reads one bzip2 stream and ignores what follows it. Once the stream has turned out damaged or
/// cut short, every `Read` throws `ErrorCode::kMalformed`.
struct Decompressor : FilteringSource {
  using Base = FilteringSource;
  static constexpr wchar_t kId[] = L"IID_Io::Bz2::Decompressor";

  struct Creator : BaseFace {
    using Base = BaseFace;
    static constexpr wchar_t kId[] = L"IID_Io::Bz2::Decompressor::Creator";
    static constexpr wchar_t kClassId[] = L"CID_Io::Bz2::Decompressor_Creator";

    /// Reads from `inner` far enough to see the signature. Input without one is passed through
    /// with `allow_plain`, and otherwise throws `ErrorCode::kMalformed`. A null `inner` throws.
    virtual FacePtr<Decompressor> Create(const FacePtr<Source>& inner, bool allow_plain) = 0;
  };

  /// False when the input is passed through.
  virtual bool IsCompressed() = 0;
};

}  // namespace Io::Bz2
