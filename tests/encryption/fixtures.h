#pragma once

#include <algorithm>
#include <functional>
#include <string>

#include "support/temp_folder.h"
#include "support/test.h"
#include "zv/encryption/key_factory.h"

namespace test {

/// "tag: text code" of the internal error that `action` throws; empty when it throws nothing.
std::string FailureOf(const std::function<void()>& action);

/// Keeps what it is given.
class Recorder : public Faces<Io::Sink> {
 public:
  void Write(const Binary& piece) override {
    if (is_full) throw Error::WithInternalLayer("full", "test");
    EXPECT_EQ(terminations, 0);
    data += piece;
    largest_piece = std::max(largest_piece, piece.size());
  }
  void Terminate() override { ++terminations; }

  Binary data;
  std::uint32_t largest_piece = 0;
  int terminations = 0;
  bool is_full = false;
};

/// When a source lets on that it has ended: with its last piece, by `IsEnd` only after it (as a
/// socket does, whose peer closes later), or by nothing but an empty `Read`.
enum class Ending { kAtOnce, kLate, kSilent };

FacePtr<Io::Source> InPieces(const Binary& data, std::uint32_t size = Binary::kMaxSize,
                             Ending ending = Ending::kAtOnce);

/// Writes `data` in pieces of that size, and terminates the sink.
void Feed(const FacePtr<Io::Sink>& sink, const Binary& data, std::uint32_t size = Binary::kMaxSize);

/// What a digest, a signer or a verifier makes of the message.
template <class Sink>
auto ResultOf(const FacePtr<Sink>& sink, const Binary& message,
              std::uint32_t piece_size = Binary::kMaxSize) {
  Feed(sink, message, piece_size);
  return sink->Get();
}

/// Checks that the sink refuses what comes out of turn with `prefix` and the operation's name.
template <class Sink>
void ExpectOneMessageOnly(const FacePtr<Sink>& sink, const std::string& prefix) {
  EXPECT_EQ(FailureOf([&] { sink->Get(); }), prefix + "get");
  const auto result = ResultOf(sink, Bytes("abc"));
  EXPECT_EQ(FailureOf([&] { sink->Write({}); }), prefix + "write");
  EXPECT_EQ(FailureOf([&] { sink->Terminate(); }), prefix + "terminate");
  EXPECT_EQ(sink->Get(), result);
}

FacePtr<Encryption::Key> Import(Encryption::ExportType type, const Binary& data,
                                std::uint32_t usage = 0);
Binary Export(const FacePtr<Encryption::Key>& key, Encryption::ExportType type);

Binary Encrypt(const FacePtr<Encryption::Key>& key, const Binary& plaintext,
               const Binary& vector = {}, std::uint32_t piece_size = Binary::kMaxSize);
Binary Decrypt(const FacePtr<Encryption::Key>& key, const Binary& ciphertext,
               const Binary& vector = {}, std::uint32_t piece_size = Binary::kMaxSize);

struct RsaPair {
  FacePtr<Encryption::SignableKey> public_key;
  FacePtr<Encryption::SignableKey> private_key;
};

RsaPair GenerateRsaPair(std::uint32_t bits, std::uint32_t usage = 0);
/// Has openssl make "key.pem", "private.der" and "public.der" in the folder.
void MakeOpensslKey(const TempFolder& folder, std::uint32_t bits);
/// The same, imported.
RsaPair ImportOpensslPair(const TempFolder& folder, std::uint32_t bits);

}  // namespace test
