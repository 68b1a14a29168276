// The baselines call the same Crypto++ algorithm directly, into one buffer that they reuse.

#include <cryptopp/aes.h>
#include <cryptopp/des.h>
#include <cryptopp/modes.h>
#include <cryptopp/osrng.h>
#include <cryptopp/rsa.h>
#include <cryptopp/sha.h>

#include <utility>
#include <vector>

#include "support/bench.h"
#include "support/bytes.h"
#include "zv/encryption/key_factory.h"
#include "zv/runtime/create_object.h"
#include "zv/runtime/impl.h"

namespace {

using namespace Encryption;
using Cbc = CryptoPP::CBC_Mode<CryptoPP::AES>;
using Sha1Signer = CryptoPP::RSASS<CryptoPP::PKCS1v15, CryptoPP::SHA1>::Signer;

constexpr std::uint32_t kPieceSize = 64 << 10;
constexpr std::uint32_t kPieces = 512;
constexpr std::uint32_t kBlockSize = CryptoPP::AES::BLOCKSIZE;

/// Keeps only the last piece that it is given.
struct LastPiece : Faces<Io::Sink> {
  void Write(const Binary& data) override {
    // Empty writes are ignored, so the last real data stays available for comparison.
    if (!data.empty()) piece = data;
  }
  void Terminate() override {}

  Binary piece;
};

/// Gives one piece `kPieces` times, and then an end.
class Repeater : public Faces<Io::Source> {
 public:
  Repeater(Binary piece, Binary end) : piece_(std::move(piece)), end_(std::move(end)) {}

  // `given_` also counts the read of the end. Reads 1 to 512 return `piece_`, read 513 returns
  // `end_`, and `given_` is then 513, which is above `kPieces`. A test with `>=` would stop before
  // the padding block was handed out.
  bool IsEnd() override { return given_ > kPieces; }
  Binary Read() override { return given_++ < kPieces ? piece_ : end_; }

 private:
  const Binary piece_;
  const Binary end_;
  std::uint32_t given_ = 0;
};

// Each run hashes the same 64 KiB piece 512 times, 32 MiB in all, and creates its hash object
// inside the measured time. The digests are compared once, after the timing.
void Sha256(const Binary& piece) {
  Binary our_digest;
  Binary direct_digest;
  const auto ours = [&] {
    const auto hash = Object::CreateObject<Hash>(kSha256ClassId);
    for (std::uint32_t i = 0; i < kPieces; ++i) hash->Write(piece);
    hash->Terminate();
    our_digest = hash->Get();
  };
  const auto direct = [&] {
    CryptoPP::SHA256 hash;
    for (std::uint32_t i = 0; i < kPieces; ++i) hash.Update(piece.data(), piece.size());
    hash.Final(direct_digest.CtorPrepareWriting(hash.DigestSize()));
  };
  bench::Compare("sha256", bench::kMicroseconds, kPieces, ours, direct);
  bench::Require(our_digest == direct_digest);
}

void AesCbc(const Binary& piece) {
  const Binary key_bytes = test::Noise(16, 2);
  const Binary vector = test::Noise(kBlockSize, 3);
  const auto key =
      Object::CreateObject<KeyImporter>(kAesClassId)->Import(ExportType::kAes, key_bytes, 0);
  std::vector<std::uint8_t> output(kPieceSize);
  // The mode is taken by value and given its key and vector anew, so each run starts the same
  // chain. The chain goes on from piece to piece while `output` is overwritten, which leaves the
  // result of piece 512 there for the checks below.
  const auto run_directly = [&](auto mode) {
    mode.SetKeyWithIV(key_bytes.data(), key_bytes.size(), vector.data());
    for (std::uint32_t i = 0; i < kPieces; ++i) {
      mode.ProcessData(output.data(), piece.data(), piece.size());
    }
  };

  const auto target = Make<LastPiece>();
  Binary our_output;
  const auto encrypt = [&] {
    const auto sink = key->CreateEncryptSink(target, vector);
    for (std::uint32_t i = 0; i < kPieces; ++i) sink->Write(piece);
    // Taken before `Terminate`, which sends a block of padding to the target and so replaces the
    // last full piece there.
    our_output = target->piece;
    sink->Terminate();
  };
  bench::Compare("aes-cbc-encrypt", bench::kMicroseconds, kPieces, encrypt,
                 [&] { run_directly(Cbc::Encryption()); });
  bench::Require(our_output == Binary(output));

  // Any blocks are a ciphertext, once a block of padding has been chained to the last of them.
  key->CreateEncryptSink(target, piece.Slice(kPieceSize - kBlockSize))->Terminate();
  const auto decrypt = [&] {
    const auto source = key->CreateDecryptSource(Make<Repeater>(piece, target->piece), vector);
    std::size_t total = 0;
    while (!source->IsEnd()) total += (our_output = source->Read()).size();
    // The total is 512 times 65,536 bytes, without the padding block, so this also shows that the
    // padding was removed.
    bench::Require(total == kPieces * kPieceSize);
  };
  bench::Compare("aes-cbc-decrypt", bench::kMicroseconds, kPieces, decrypt,
                 [&] { run_directly(Cbc::Decryption()); });
  // The last read returns a single block, because the source can't release it before it knows
  // whether padding follows. It is therefore compared with only the last 16 bytes of the direct
  // output.
  bench::Require(our_output == Binary(output).Slice(kPieceSize - kBlockSize));
}

void RsaSign() {
  FacePtr<Key> public_key;
  FacePtr<Key> private_key;
  Object::CreateObject<AsymFactory>(kRsaClassId)->Generate(1024, public_key, private_key, 0);
  const auto key = Cast<SignableKey>(private_key, "bench");
  const Binary pkcs8 = Cast<Exportable>(private_key, "bench")->Export(ExportType::kRsaPkcs8);
  Sha1Signer signer;
  CryptoPP::ArraySource source(pkcs8.data(), pkcs8.size(), true);
  // The generated key is passed on as PKCS #8, so that both sides sign with the same key.
  signer.AccessKey().Load(source);
  CryptoPP::AutoSeededX917RNG<CryptoPP::DES_EDE3> generator;

  constexpr int kSignatures = 50;
  const Binary message = test::Noise(32, 4);
  Binary our_signature;
  Binary direct_signature;
  const auto ours = [&] {
    for (int i = 0; i < kSignatures; ++i) {
      // A signer serves one message, so its creation is part of the time of each signature. The
      // baseline keeps one signer throughout.
      const auto sink = key->CreateSigner(SignatureType::kSha1);
      sink->Write(message);
      sink->Terminate();
      our_signature = sink->Get();
    }
  };
  const auto direct = [&] {
    for (int i = 0; i < kSignatures; ++i) {
      signer.SignMessage(generator, message.data(), message.size(),
                         direct_signature.CtorPrepareWriting(signer.SignatureLength()));
    }
  };
  bench::Compare("rsa-sign-1024", bench::kMilliseconds, kSignatures, ours, direct);
  // PKCS #1 v1.5 signatures have no random part, so the same key and message must give equal
  // bytes, whatever `generator` supplies.
  bench::Require(our_signature == direct_signature);
}

}  // namespace

void bench::Run() {
  const Binary piece = test::Noise(kPieceSize);
  Sha256(piece);
  AesCbc(piece);
  RsaSign();
}
