#pragma once

#include <cstdint>

#include "zv/io/file.h"
#include "zv/runtime/impl.h"

namespace Io::Memory {

/// An `Io::File` in memory, empty at first, for any thread. Reading or writing its whole content
/// shares the block, and bytes that were never written are zero. It holds at most
/// `Binary::kMaxSize` bytes; growing beyond that throws.
inline constexpr wchar_t kFileClassId[] = L"CID_Io::Memory::File";

/// Makes files that show the bytes of another object. A null object throws.
struct FileFactory : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::Memory::FileFactory";
  static constexpr wchar_t kClassId[] = L"CID_Io::Memory::FileFactory";

  /// A file of the fixed size `length` that begins at `offset` in `file`, whether or not that much
  /// is there. It drops what is written beyond its length, and `SetSize` throws "io-fof-sl".
  /// (`CreateWindow` is a macro of <windows.h>.)
  virtual FacePtr<File> CreateFileWindow(const FacePtr<File>& file, std::uint64_t offset,
                                         std::uint64_t length) = 0;
  /// A read-only file, for any thread, that pulls from `source` as far as it is read and keeps all
  /// of that. One `Read` stays within one of the source's pieces. `GetSize` pulls everything, and
  /// so does a `Read` of 0 bytes, wherever it reads. `SetSize`, `Write` and `Flush` throw
  /// `ErrorCode::kAccessRefused`.
  virtual FacePtr<File> CreateFromSource(const FacePtr<Source>& source) = 0;
};

/// Collects what is written to it in a memory file of its own.
class Sink : public Faces<File::Sink> {
 public:
  static FacePtr<Sink> Create();

  void Write(const Binary& data) override { writer_->Write(data); }
  void Terminate() override { writer_->Terminate(); }
  /// All that has been written so far, without a copy.
  Binary GetData() const { return Source::ReadAll(file_->GetSource()); }

 protected:
  Sink();

 private:
  const FacePtr<File> file_;
  const FacePtr<Io::Sink> writer_;
};

}  // namespace Io::Memory
