/*
 * Checks the streams that encrypt and decrypt on the fly, mainly with AES in CBC mode, against
 * openssl and against awkward neighbours. Ciphertext reaches a decrypting source through
 * `InPieces`, which varies the piece size and the way the end is announced, while a `Recorder`
 * behind an encrypting sink shows what was passed on and when. The tests cover correct output, how
 * much is held back, and failures, which have to repeat on later calls instead of turning into a
 * normal end.
 */
#include "fixtures.h"
#include "zv/io/buffering.h"
#include "zv/io/bz2.h"
#include "zv/io/memory.h"

namespace test {
namespace {

using namespace Encryption;

constexpr std::uint32_t kBlockSize = 16;

class CipherStream : public testing::Test {
 protected:
  FacePtr<Io::FilteringSource> DecryptingSource(const FacePtr<Io::Source>& ciphertext) const {
    return key_->CreateDecryptSource(ciphertext, vector_);
  }

  const FacePtr<Key> key_ = Import(ExportType::kAes, Noise(16, 7));
  const Binary vector_ = Noise(16, 8);
};

TEST_F(CipherStream, PiecesOfAnySizeGiveWhatOpensslGives) {
  const TempFolder folder;
  // The sizes lie around the block limits. Padding adds 1 to 16 bytes, so 0 and 15 bytes give one
  // block, 16 and 17 give two, and 32 give three.
  for (const std::uint32_t size : {0, 1, 15, 16, 17, 32, 150'001}) {
    const Binary plaintext = Noise(size);
    folder.Write(L"plain", plaintext);
    folder.RunShell("openssl enc -aes-128-cbc -K " + ToHex(Export(key_, ExportType::kAes)) +
                    " -iv " + ToHex(vector_) + " -in plain -out cipher");
    const Binary ciphertext = folder.Read(L"cipher");
    // Pieces of 7 cut through blocks, 16 matches them, and 4099 is 256 blocks and 3 bytes, so the
    // cut shifts from piece to piece.
    for (const std::uint32_t piece_size : {7U, 16U, 4099U, Binary::kMaxSize}) {
      SCOPED_TRACE(testing::Message() << size << " bytes in pieces of " << piece_size);
      EXPECT_TRUE(Encrypt(key_, plaintext, vector_, piece_size) == ciphertext);
      for (const Ending ending : {Ending::kAtOnce, Ending::kLate, Ending::kSilent}) {
        const auto source = DecryptingSource(InPieces(ciphertext, piece_size, ending));
        EXPECT_TRUE(Io::Source::ReadAll(source) == plaintext);
        // Has to hold for `kSilent` too, where the inner source itself never reports its end.
        EXPECT_TRUE(source->IsEnd());
        EXPECT_TRUE(source->Read().empty());
      }
    }
  }
}

// Fifteen of sixteen one-byte pieces complete no block. An empty `Read` means the end to a reader,
// so the source has to read on until it has plaintext to give.
TEST_F(CipherStream, SingleBytesDecryptWholeUnderEveryReader) {
  const TempFolder folder;
  const Binary plaintext = Noise(1000);
  folder.Write(L"plain", plaintext);
  folder.RunShell("bzip2 -k plain");
  for (const Ending ending : {Ending::kAtOnce, Ending::kLate, Ending::kSilent}) {
    const auto trickle = [&](const Binary& content) {
      return DecryptingSource(InPieces(Encrypt(key_, content, vector_), 1, ending));
    };
    const auto buffering =
        Object::CreateObject<Io::BufferingSource::Creator>()->Create(trickle(plaintext));
    buffering->SetChunkSizes(300, 300);
    EXPECT_EQ(Io::Source::ReadAll(buffering), plaintext);

    const auto decompressor = Object::CreateObject<Io::Bz2::Decompressor::Creator>()->Create(
        trickle(folder.Read(L"plain.bz2")), false);
    EXPECT_EQ(Io::Source::ReadAll(decompressor), plaintext);

    const auto file =
        Object::CreateObject<Io::Memory::FileFactory>()->CreateFromSource(trickle(plaintext));
    EXPECT_EQ(Io::Source::ReadAll(file->GetSource()), plaintext);
  }
}

TEST_F(CipherStream, HoldsBackNoMoreThanABlock) {
  const Binary plaintext = Noise(1 << 20);
  const auto target = Make<Recorder>();
  const auto sink = key_->CreateEncryptSink(target, vector_);
  sink->Write(plaintext);
  // 1 MiB is a whole number of blocks, so all of it has to be out before `Terminate`, which adds
  // only the block of padding.
  EXPECT_EQ(target->data.size(), plaintext.size());
  EXPECT_LE(target->largest_piece, 64U * 1024);
  sink->Terminate();

  const auto inner = InPieces(target->data, 4096);
  const auto source = DecryptingSource(inner);
  // The last block so far might be the padding, so it waits for the next piece: 4096 bytes in give
  // 4080 out, and then the 16 held back come with the next 4080.
  EXPECT_EQ(source->Read(), plaintext.Slice(0, 4096 - kBlockSize));
  EXPECT_EQ(source->Read(), plaintext.Slice(4096 - kBlockSize, 4096));
  EXPECT_TRUE(IsSameObject(source->GetInner(), inner));
  // The inner source reports its end together with its single piece, so one `Read` can settle the
  // padding and give everything.
  EXPECT_TRUE(DecryptingSource(InPieces(target->data))->Read() == plaintext);
}

// A source that decrypts into the same buffer again must not do so while a caller still holds a
// piece of it.
TEST_F(CipherStream, APieceThatTheReaderKeepsStaysAsItWas) {
  const Binary plaintext = Noise(64 * 4096);
  const auto source = DecryptingSource(InPieces(Encrypt(key_, plaintext, vector_), 4096));
  // Every third piece is kept to the end, and every other one until after the next `Read`.
  std::vector<std::pair<std::uint32_t, Binary>> kept;
  Binary previous;
  std::uint32_t offset = 0;
  for (int i = 0; !source->IsEnd(); ++i) {
    Binary piece = source->Read();
    // The offset is noted before it moves on. Piece 0 has 4080 bytes and the next ones 4096, so
    // piece 3 is noted at 4080 + 2 * 4096 = 12272.
    if (i % 3 == 0) kept.emplace_back(offset, piece);
    offset += piece.size();
    if (i % 2 == 0) previous = std::move(piece);
  }
  EXPECT_EQ(offset, plaintext.size());
  for (const auto& [at, piece] : kept)
    EXPECT_TRUE(piece == plaintext.Slice(at, piece.size())) << at;
}

TEST_F(CipherStream, ASinkTerminatesItsTargetOnceAndOnlyWhenAsked) {
  const auto target = Make<Recorder>();
  // The sink dies at the end of this statement without `Terminate`. Its 7 bytes fill no block, and
  // destruction must not pad them into a message that looks complete.
  key_->CreateEncryptSink(target, vector_)->Write(Bytes("dropped"));
  EXPECT_TRUE(target->data.empty());
  EXPECT_EQ(target->terminations, 0);

  const auto sink = key_->CreateEncryptSink(target, vector_);
  EXPECT_TRUE(IsSameObject(sink->GetInner(), target));
  sink->Terminate();
  EXPECT_EQ(FailureOf([&] { sink->Write(Noise(32)); }), "shared: encrypt-sink-write");
  EXPECT_EQ(FailureOf([&] { sink->Terminate(); }), "shared: encrypt-sink-terminate");
  // An empty message is one block of padding, and the two refused calls have added nothing to it.
  EXPECT_EQ(target->data.size(), kBlockSize);
  EXPECT_EQ(target->terminations, 1);
}

TEST_F(CipherStream, AMessageThatLostBytesCannotBeCompleted) {
  const auto target = Make<Recorder>();
  const auto sink = key_->CreateEncryptSink(target, vector_);
  target->is_full = true;
  EXPECT_EQ(FailureOf([&] { sink->Write(Noise(40)); }), "test: full");
  target->is_full = false;
  // The target would accept data again, but the blocks of the first `Write` are lost, so the sink
  // has to repeat its failure and never terminate the target.
  EXPECT_EQ(FailureOf([&] { sink->Write(Noise(40)); }), "test: full");
  EXPECT_EQ(FailureOf([&] { sink->Terminate(); }), "test: full");
  EXPECT_EQ(target->terminations, 0);
}

TEST_F(CipherStream, ADamagedCiphertextNeverLooksLikeTheEnd) {
  // 40 bytes are padded to 48. Cut to 32, the text ends in 'x', which is 120 and no valid padding
  // length; 47 and 49 bytes are not whole blocks.
  const Binary whole = Encrypt(key_, Bytes(std::string(40, 'x')), vector_);
  const std::pair<Binary, std::string> cases[] = {
      {whole.Slice(0, 2 * kBlockSize), "invalid PKCS #7 block padding found"},
      {whole.Slice(0, whole.size() - 1), "ciphertext length is not a multiple of block size"},
      {whole + Hex("00"), "ciphertext length is not a multiple of block size"},
  };
  for (const auto& [ciphertext, message] : cases) {
    for (const Ending ending : {Ending::kAtOnce, Ending::kLate, Ending::kSilent}) {
      const auto source = DecryptingSource(InPieces(ciphertext, 20, ending));
      // The second attempt makes sure that a reader who tries again after the error does not find
      // an empty, orderly end.
      for (int attempt = 0; attempt < 2; ++attempt) {
        EXPECT_EQ(FailureOf([&] { Io::Source::ReadAll(source); }),
                  "shared: encrypt-cryptopp(StreamTransformationFilter: " + message + ")");
      }
    }
  }
}

TEST_F(CipherStream, AnEmptyCiphertextFailsUnderEveryReader) {
  const TempFolder folder;
  const RsaPair rsa = ImportOpensslPair(folder, 512);
  folder.Write(L"empty", {});
  // Each `!` turns a refusal by openssl into success, so the command succeeds only if both
  // decryptions fail. The second needs the key.pem that `ImportOpensslPair` has left in the
  // folder.
  folder.RunShell("! openssl enc -d -aes-128-cbc -K " + ToHex(Export(key_, ExportType::kAes)) +
                  " -iv " + ToHex(vector_) +
                  " -in empty -out plain 2>/dev/null"
                  " && ! openssl pkeyutl -decrypt -inkey key.pem -in empty -out plain 2>/dev/null");

  const std::string short_block =
      "shared: encrypt-cryptopp(StreamTransformationFilter: ciphertext length is not a multiple "
      "of block size)";
  const struct {
    FacePtr<Key> key;
    Binary vector;
    std::string failure;
  } ciphers[] = {
      {key_, vector_, short_block},
      {Import(ExportType::kBlowfish, Noise(16)), Noise(8), short_block},
      {rsa.private_key, {}, "shared: encrypt-cryptopp(RSA/EME-PKCS1-v1_5: invalid ciphertext)"},
  };
  const std::pair<const char*, std::function<void(const FacePtr<Io::Source>&)>> readers[] = {
      {"Read", [](const auto& source) { source->Read(); }},
      {"ReadAll", [](const auto& source) { Io::Source::ReadAll(source); }},
      {"a file",
       [](const auto& source) {
         const auto file =
             Object::CreateObject<Io::Memory::FileFactory>()->CreateFromSource(source);
         Io::Source::ReadAll(file->GetSource());
       }},
  };
  for (const auto& [key, vector, failure] : ciphers) {
    for (const auto& reader : readers) {
      for (const Ending ending : {Ending::kAtOnce, Ending::kLate, Ending::kSilent}) {
        SCOPED_TRACE(testing::Message() << ToUtf8(key->GetClassId()) << " by " << reader.first
                                        << " " << static_cast<int>(ending));
        // With `kAtOnce` the inner source is at its end before any `Read`. The decrypting source
        // must not pass that on, or a reader that asks `IsEnd` first would take the input for an
        // empty message.
        const auto source = key->CreateDecryptSource(InPieces({}, 16, ending), vector);
        EXPECT_EQ(FailureOf([&] { reader.second(source); }), failure);
        EXPECT_EQ(FailureOf([&] { source->Read(); }), failure);
      }
    }
  }
}

// The missing stream is reported on creation, not at the first read or write.
TEST_F(CipherStream, NeedsAStreamToWrap) {
  EXPECT_EQ(FailureOf([&] { key_->CreateEncryptSink({}, {}); }), "shared: encrypt-sink-create");
  EXPECT_EQ(FailureOf([&] { DecryptingSource({}); }), "shared: encrypt-source-create");
}

}  // namespace
}  // namespace test
