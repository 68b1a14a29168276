#pragma once

#include <cstdint>
#include <memory>

#include "zv/io/file.h"

struct IStream;

namespace Win32 {

/// Hands an `Io::File` to code that wants a COM `IStream`. A stream belongs to one thread at a
/// time; its clones are independent of it.
///
/// Reading and seeking go by the size that the file had at first, or was given through the stream.
/// `Seek` checks no range: a seek to before the start succeeds, and the position wraps around to a
/// number near 2^64, far beyond the end.
/// An `Error` of the file becomes a failing `HRESULT`: the code of its first layer, through
/// `HRESULT_FROM_WIN32` when that is a Windows error code.
struct IStreamOnFile {
  struct Releaser {
    void operator()(IStream* stream) const noexcept;
  };
  /// Owns one COM reference.
  using Pointer = std::unique_ptr<IStream, Releaser>;

  IStreamOnFile() = delete;

  /// A stream whose seek pointer is at `position`. Throws what the file's `GetSize` throws, and for
  /// a null `file`.
  static Pointer Create(const FacePtr<Io::File>& file, std::uint64_t position);
};

}  // namespace Win32
