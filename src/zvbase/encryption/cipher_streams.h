#pragma once

// The two streams that carry every cipher, and the ends by which Crypto++'s filters reach them.

#include <cryptopp/simple.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include "zv/io/stream.h"
#include "zv/runtime/impl.h"

namespace Encryption {

void PutIntoFilter(CryptoPP::BufferedTransformation& filter, const Binary& data, bool ends_message);

/// The end of a filter chain that writes each output to a sink, and terminates it with the message.
class InfraSink : public CryptoPP::Bufferless<CryptoPP::Sink> {
 public:
  explicit InfraSink(FacePtr<Io::Sink> target) : target_(std::move(target)) {}

  std::uint8_t* CreatePutSpace(std::size_t& size) override;
  std::size_t Put2(const std::uint8_t* bytes, std::size_t size, int message_end,
                   bool blocking) override;

 private:
  const FacePtr<Io::Sink> target_;
  Binary space_;  // Lent to the filter, whose output then needs no copy.
};

/// Encrypts one message into a target, through a filter that the derived class owns.
class EncryptSink : public Faces<Io::FilteringSink> {
 public:
  void Write(const Binary& data) override;
  void Terminate() override;
  FacePtr<Io::Sink> GetInner() override { return target_; }

 protected:
  explicit EncryptSink(FacePtr<Io::Sink> target);
  ~EncryptSink() = default;

  /// For the filter, which takes it over.
  CryptoPP::Sink* NewChainEnd() const { return new InfraSink(target_); }

 private:
  /// Feeds the filter. Throws Crypto++'s exceptions.
  virtual void Put(const Binary& data, bool ends_message) = 0;
  void Pass(const Binary& data, bool ends_message, const char* refusal);

  const FacePtr<Io::Sink> target_;
  bool terminated_ = false;
  std::optional<Error> failure_;
};

/// Decrypts an inner source, through a filter that the derived class owns.
class DecryptSource : public Faces<Io::FilteringSource> {
 public:
  bool IsEnd() override;
  Binary Read() override;
  FacePtr<Io::Source> GetInner() override { return inner_; }

 protected:
  explicit DecryptSource(FacePtr<Io::Source> inner);
  ~DecryptSource() = default;

  /// For the filter, which takes it over.
  CryptoPP::Sink* NewChainEnd();
  /// Makes room for that much plaintext, so that it is not moved while it is collected.
  void Reserve(std::size_t size);

 private:
  class SinkToSource;

  /// Feeds the filter. Throws Crypto++'s exceptions.
  virtual void Put(const Binary& data, bool ends_message) = 0;
  void DecryptNextPiece();

  const FacePtr<Io::Source> inner_;
  Binary plaintext_;  // What the filter has given during the current `Read`.
  // The last two results. A reader that holds the last while it asks for the next has mostly let go
  // of the one before, whose block then takes the next plaintext: at the speed of AES, a new block
  // for each piece, filled cold and wiped when it is freed, costs a third of the decryption.
  Binary results_[2];
  bool finished_ = false;
  std::optional<Error> failure_;
};

}  // namespace Encryption
