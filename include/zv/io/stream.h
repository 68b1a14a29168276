#pragma once

#include "zv/runtime/binary.h"
#include "zv/runtime/face_ptr.h"

namespace Io {

/// Takes bytes in pieces of any size.
struct Sink : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::Sink";

  /// Accepts all of `data`, and may keep its block rather than copy it.
  virtual void Write(const Binary& data) = 0;
  /// Writes out what is still held, then ends the stream; a filter terminates its inner sink.
  virtual void Terminate() = 0;
};

/// Gives bytes in pieces of the size that it chooses.
struct Source : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::Source";

  /// Everything that `source` still has.
  static Binary ReadAll(const FacePtr<Source>& source);

  /// True once the source has nothing more to give.
  virtual bool IsEnd() = 0;
  /// The next piece. An empty one means that nothing more will come.
  virtual Binary Read() = 0;
};

/// A sink that passes what it makes of its bytes on to another.
struct FilteringSink : Sink {
  using Base = Sink;
  static constexpr wchar_t kId[] = L"IID_Io::FilteringSink";

  virtual FacePtr<Sink> GetInner() = 0;
};

/// A source that makes its bytes from those of another.
struct FilteringSource : Source {
  using Base = Source;
  static constexpr wchar_t kId[] = L"IID_Io::FilteringSource";

  virtual FacePtr<Source> GetInner() = 0;
};

}  // namespace Io
