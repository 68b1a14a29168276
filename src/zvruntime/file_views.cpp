// The sequential views that every `Io::File` shares, whichever module implements it.

#include <algorithm>
#include <utility>

#include "zv/io/file.h"
#include "zv/runtime/impl.h"

namespace Io {
namespace {

// Reads the range from `start` up to but not including `end`, one piece at a time.
class FileSourceImpl : public Faces<File::Source> {
 public:
  FileSourceImpl(FacePtr<File> file, std::uint64_t start, std::uint64_t end)
      : file_(std::move(file)), position_(start), end_(end) {}

  bool IsEnd() override { return position_ >= end_; }

  Binary Read() override {
    if (IsEnd()) return {};
    // Limited before the cast to 32 bits; a longer range takes several reads.
    const std::uint64_t rest = std::min<std::uint64_t>(end_ - position_, Binary::kMaxSize);
    Binary piece = file_->Read(position_, static_cast<std::uint32_t>(rest));
    // An empty piece means that the file ended early. Jumping to `end_` makes IsEnd true, so that
    // callers looping on it stop.
    position_ = piece.empty() ? end_ : position_ + piece.size();
    return piece;
  }

 private:
  const FacePtr<File> file_;
  std::uint64_t position_;
  const std::uint64_t end_;
};

class FileSinkImpl : public Faces<File::Sink> {
 public:
  FileSinkImpl(FacePtr<File> file, std::uint64_t position)
      : file_(std::move(file)), position_(position) {}

  void Write(const Binary& data) override {
    file_->Write(position_, data);
    // Moves on only after the write has returned, so a failed write can be repeated at the same
    // place.
    position_ += data.size();
  }

  void Terminate() override { file_->Flush(); }

 private:
  const FacePtr<File> file_;
  std::uint64_t position_;
};

}  // namespace

FacePtr<Source> File::MakeSource(const FacePtr<File>& file, std::uint64_t start,
                                 std::uint64_t end) {
  // Checked here so that an unreadable file fails at once and not at the first read.
  if (!(file->GetCapabilities() & kReadable)) {
    throw Error::WithInternalLayer("source-on-nonrfile", "memory");
  }
  // kToEnd is resolved once, so bytes added to the file later are not read.
  return Make<FileSourceImpl>(file, start, end == kToEnd ? file->GetSize() : end);
}

FacePtr<Sink> File::MakeSink(const FacePtr<File>& file, std::uint64_t position) {
  if (!(file->GetCapabilities() & kWritable)) {
    throw Error::WithInternalLayer("sink-on-nonwfile", "log");
  }
  return Make<FileSinkImpl>(file, position);
}

Binary Source::ReadAll(const FacePtr<Source>& source) {
  Binary all;
  while (!source->IsEnd()) {
    const Binary piece = source->Read();
    // A source may learn only by reading that nothing is left, and this also ends the loop if
    // IsEnd stays false.
    if (piece.empty()) break;
    all += piece;
  }
  return all;
}

}  // namespace Io
