#pragma once

#include <cstdint>

#include "zv/io/stream.h"

namespace Io {

/// Content that can be read or written from its start.
struct DataAccessor : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::DataAccessor";

  static constexpr std::uint32_t kReadable = 1;
  static constexpr std::uint32_t kWritable = 2;

  /// `kReadable`, `kWritable` or both.
  virtual std::uint32_t GetCapabilities() = 0;
  /// A source over the content, up to its size at this moment. Throws "source-on-nonrfile".
  virtual FacePtr<Io::Source> GetSource() = 0;
  /// A sink that writes from position 0. Throws "sink-on-nonwfile".
  virtual FacePtr<Io::Sink> GetSink() = 0;
};

/// Bytes at positions.
struct File : DataAccessor {
  using Base = DataAccessor;
  static constexpr wchar_t kId[] = L"IID_Io::File";

  /// A source that reads through a file. It ends early when the file has been shortened.
  struct Source : Io::Source {
    using Base = Io::Source;
    static constexpr wchar_t kId[] = L"IID_Io::File::Source";
  };

  /// A sink that writes through a file. `Terminate` only flushes it.
  struct Sink : Io::Sink {
    using Base = Io::Sink;
    static constexpr wchar_t kId[] = L"IID_Io::File::Sink";
  };

  /// As the end of a source: the file's size at that moment.
  static constexpr std::uint64_t kToEnd = ~std::uint64_t{0};

  /// A source over `file` from `start` up to `end`. Throws "source-on-nonrfile".
  static FacePtr<Io::Source> MakeSource(const FacePtr<File>& file, std::uint64_t start,
                                        std::uint64_t end);
  /// A sink that writes `file` from `position` on. Throws "sink-on-nonwfile".
  static FacePtr<Io::Sink> MakeSink(const FacePtr<File>& file, std::uint64_t position);

  FacePtr<Io::Source> GetSource() override { return MakeSource(FacePtr(this), 0, kToEnd); }
  FacePtr<Io::Sink> GetSink() override { return MakeSink(FacePtr(this), 0); }

  virtual std::uint64_t GetSize() = 0;
  /// A read-only file throws.
  virtual void SetSize(std::uint64_t size) = 0;
  /// At most `count` bytes, and maybe fewer even before the end; none at and past the end.
  virtual Binary Read(std::uint64_t position, std::uint32_t count) = 0;
  /// Stores `data`, growing the file when it has to.
  virtual void Write(std::uint64_t position, const Binary& data) = 0;
  /// Pushes buffered writes to the storage.
  virtual void Flush() = 0;
};

}  // namespace Io
