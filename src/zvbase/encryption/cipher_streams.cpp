#include "cipher_streams.h"

#include <algorithm>

#include "library_call.h"

namespace Encryption {
namespace {

constexpr char kTag[] = "shared";

/// However much is written at once, ciphertext is made and passed on in pieces of at most this.
constexpr std::size_t kMaxOutputSize = 64 * 1024;

/// Runs one step of a stream. A step that failed has lost bytes, so every later one fails alike
/// rather than pass a damaged message off as whole.
template <class Step>
void RunUnlessFailed(std::optional<Error>& failure, const Step& step) {
  if (failure) throw Error(*failure);
  try {
    CallLibrary(kTag, step);
  } catch (...) {
    failure = Error::FromCurrentException();
    throw;
  }
}

}  // namespace

void PutIntoFilter(CryptoPP::BufferedTransformation& filter, const Binary& data,
                   bool ends_message) {
  if (!data.empty()) filter.Put(data.data(), data.size());
  if (ends_message) filter.MessageEnd();
}

std::uint8_t* InfraSink::CreatePutSpace(std::size_t& size) {
  size = std::min(size, kMaxOutputSize);
  return space_.CtorPrepareWriting(size);
}

std::size_t InfraSink::Put2(const std::uint8_t* bytes, std::size_t size, int message_end,
                            bool /*blocking*/) {
  const Binary space = std::move(space_);
  target_->Write(bytes == space.data() ? space.Slice(0, size) : Binary(bytes, size));
  if (message_end != 0) target_->Terminate();
  return 0;
}

EncryptSink::EncryptSink(FacePtr<Io::Sink> target) : target_(std::move(target)) {
  if (!target_) throw Error::WithInternalLayer("encrypt-sink-create", kTag);
}

void EncryptSink::Write(const Binary& data) { Pass(data, false, "encrypt-sink-write"); }

void EncryptSink::Terminate() { Pass({}, true, "encrypt-sink-terminate"); }

void EncryptSink::Pass(const Binary& data, bool ends_message, const char* refusal) {
  if (terminated_) throw Error::WithInternalLayer(refusal, kTag);
  RunUnlessFailed(failure_, [&] { Put(data, ends_message); });
  terminated_ = ends_message;
}

/// The end of a filter chain that appends each output to the source's plaintext.
class DecryptSource::SinkToSource : public CryptoPP::Bufferless<CryptoPP::Sink> {
 public:
  explicit SinkToSource(Binary& collected) : collected_(collected) {}

  /// Lends the room behind the collected bytes, so that the filter's output needs no copy.
  std::uint8_t* CreatePutSpace(std::size_t& size) override {
    return collected_.PrepareWriting(collected_.size() + size, true, true) + collected_.size();
  }

  std::size_t Put2(const std::uint8_t* bytes, std::size_t size, int /*message_end*/,
                   bool /*blocking*/) override {
    std::uint8_t* const place = collected_.Extend(size);
    if (place != bytes) std::copy_n(bytes, size, place);
    return 0;
  }

 private:
  Binary& collected_;
};

DecryptSource::DecryptSource(FacePtr<Io::Source> inner) : inner_(std::move(inner)) {
  if (!inner_) throw Error::WithInternalLayer("encrypt-source-create", kTag);
}

CryptoPP::Sink* DecryptSource::NewChainEnd() { return new SinkToSource(plaintext_); }

bool DecryptSource::IsEnd() {
  // Only a `Read` that met the inner source's end has ended the message: the filter holds a block
  // back until then, and no ciphertext is empty, so an inner source at its end from the start is
  // one that `Read` refuses.
  return finished_;
}

Binary DecryptSource::Read() {
  // To every reader an empty result means the end, so a piece that gave nothing is not the answer.
  RunUnlessFailed(failure_, [&] {
    while (plaintext_.empty() && !finished_) DecryptNextPiece();
  });
  results_[1] = std::exchange(results_[0], plaintext_);
  return std::exchange(plaintext_, {});
}

void DecryptSource::Reserve(std::size_t size) {
  const bool is_new = plaintext_.capacity() == 0;
  // Without `keep`, a block that the reader still holds is left to it for a new one.
  if (is_new) plaintext_ = std::move(results_[1]);
  plaintext_.PrepareWriting(size, !is_new, true);
}

void DecryptSource::DecryptNextPiece() {
  const Binary piece = inner_->Read();
  const bool is_last = piece.empty() || inner_->IsEnd();
  Put(piece, is_last);
  finished_ = is_last;
}

}  // namespace Encryption
