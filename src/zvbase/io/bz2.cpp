#include "zv/io/bz2.h"

#define BZ_NO_STDIO
#include <bzlib.h>

#include <algorithm>
#include <utility>

#include "factories.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/not_null.h"

namespace Io {
namespace Bz2 {
namespace {

constexpr char kTag[] = "bz2";
constexpr std::uint32_t kSignatureSize = 4;
/// The most room that one step gets: every block is wiped, and large ones cost fresh pages too.
constexpr std::uint64_t kLargestRoom = 16 << 10;

/// Passes on a result of libbz2 unless it is an error.
int Check(int result) {
  if (result == BZ_DATA_ERROR || result == BZ_DATA_ERROR_MAGIC || result == BZ_UNEXPECTED_EOF) {
    throw Error::WithLayer(ErrorCode::kMalformed);
  }
  if (result < BZ_OK) throw Error::WithInternalLayer("bzerr %d", kTag, result);
  return result;
}

/// `input` must live until the stream has consumed it.
void SetInput(bz_stream& stream, const Binary& input) {
  // libbz2 only reads through this pointer.
  stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(input.data()));
  stream.avail_in = input.size();
}

/// Lets `step` append up to `room` bytes of the stream's output to `output`; returns its result.
template <class Step>
int Produce(bz_stream& stream, Binary& output, std::uint64_t room, Step step) {
  stream.avail_out = static_cast<unsigned>(std::min(room, kLargestRoom));
  stream.next_out = reinterpret_cast<char*>(output.Extend(stream.avail_out));
  const int result = step();
  output.SetSize(output.size() - stream.avail_out);
  return result;
}

bool HasSignature(const Binary& input) {
  const std::uint8_t* const bytes = input.data();
  return input.size() >= kSignatureSize && bytes[0] == 'B' && bytes[1] == 'Z' && bytes[2] == 'h' &&
         bytes[3] >= '1' && bytes[3] <= '9';
}

class CompressorImpl : public Faces<Compressor> {
 public:
  CompressorImpl(FacePtr<Sink> inner, std::uint32_t block_size) : inner_(std::move(inner)) {
    Check(BZ2_bzCompressInit(&stream_, static_cast<int>(block_size), 0, 0));
  }
  ~CompressorImpl() { BZ2_bzCompressEnd(&stream_); }

  void Write(const Binary& data) override {
    Compress(data, BZ_RUN);
    // Not after a failure: output has been lost then, and the stream can never be whole.
    open_ = true;
  }

  void Terminate() override {
    Compress({}, BZ_FINISH);
    inner_->Terminate();
  }

  FacePtr<Sink> GetInner() override { return inner_; }

 private:
  /// Leaves the compressor closed.
  void Compress(const Binary& input, int action) {
    if (!std::exchange(open_, false)) throw Error::WithInternalLayer("bz-closed", kTag);
    SetInput(stream_, input);
    const auto step = [&] { return BZ2_bzCompress(&stream_, action); };
    Binary output;
    while (action == BZ_FINISH || stream_.avail_in != 0) {
      if (Check(Produce(stream_, output, GuessRoom(), step)) == BZ_STREAM_END) break;
    }
    if (!output.empty()) inner_->Write(output);
  }

  std::uint32_t GuessRoom() const {
    constexpr std::int32_t kWhenNothingIsHeld = 512;
    constexpr std::int32_t kMostForHeldInput = 8192;
    if (stream_.avail_in != 0) return stream_.avail_in;
    const auto held = static_cast<std::int32_t>(stream_.total_in_lo32 - stream_.total_out_lo32);
    return held <= 0 ? kWhenNothingIsHeld : std::min(held, kMostForHeldInput);
  }

  const FacePtr<Sink> inner_;
  bz_stream stream_{};
  bool open_ = true;
};

class DecompressorImpl : public Faces<Decompressor> {
 public:
  DecompressorImpl(FacePtr<Source> inner, bool allow_plain) : inner_(std::move(inner)) {
    while (input_.size() < kSignatureSize && !inner_->IsEnd()) {
      const Binary piece = inner_->Read();
      if (piece.empty()) break;
      input_ += piece;
    }
    compressed_ = HasSignature(input_);
    if (compressed_) {
      Check(BZ2_bzDecompressInit(&stream_, 0, 0));
      SetInput(stream_, input_);
    } else if (!allow_plain) {
      throw Error::WithLayer(ErrorCode::kMalformed);
    }
  }

  ~DecompressorImpl() {
    if (compressed_) BZ2_bzDecompressEnd(&stream_);
  }

  bool IsEnd() override {
    return compressed_ ? status_ == BZ_STREAM_END : input_.empty() && inner_->IsEnd();
  }

  Binary Read() override {
    if (!compressed_) return input_.empty() ? inner_->Read() : std::exchange(input_, {});
    Binary output;
    while (Check(status_) != BZ_STREAM_END && output.empty()) status_ = Decompress(output);
    return output;
  }

  FacePtr<Source> GetInner() override { return inner_; }
  bool IsCompressed() override { return compressed_; }

 private:
  int Decompress(Binary& output) {
    if (stream_.avail_in == 0) {
      input_ = inner_->Read();
      // A whole stream has input left up to its last step, since its checksum follows the data.
      if (input_.empty()) return BZ_UNEXPECTED_EOF;
      SetInput(stream_, input_);
    }
    return Produce(stream_, output, std::uint64_t{input_.size()} * 2 + 2,
                   [&] { return BZ2_bzDecompress(&stream_); });
  }

  const FacePtr<Source> inner_;
  Binary input_;
  bool compressed_ = false;
  bz_stream stream_{};
  int status_ = BZ_OK;  // An error stays: libbz2 must not go on from one.
};

class FactoryImpl : public Object::TableFactory<Compressor::Creator, Decompressor::Creator> {
 public:
  FactoryImpl() {
    OfferSelf<Compressor::Creator>();
    OfferSelf<Decompressor::Creator>();
  }

  FacePtr<Compressor> Create(const FacePtr<Sink>& inner, std::uint32_t block_size) override {
    return Make<CompressorImpl>(NotNull(inner), block_size);
  }

  FacePtr<Decompressor> Create(const FacePtr<Source>& inner, bool allow_plain) override {
    return Make<DecompressorImpl>(NotNull(inner), allow_plain);
  }
};

}  // namespace
}  // namespace Bz2

FacePtr<BaseFace> MakeBz2Factory() { return Object::MakeFactory<Bz2::FactoryImpl>(); }

}  // namespace Io

/// libbz2 calls this when one of its own assertions fails. It is built to let exceptions through.
extern "C" void bz_internal_error(int number) {
  throw Error::WithInternalLayer("bzinterr %d", Io::Bz2::kTag, number);
}
