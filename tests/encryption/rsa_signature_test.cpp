/*
 * Tests RSA signatures of five types, made and checked both by objects that take the message and
 * by calls that take its digest. Openssl's signatures are the measure; the padding has no random
 * part, so they can be compared byte for byte. Other tests cover altered or respelled signatures,
 * refused keys, types and digest lengths, signers that outlive their key, and one key used by
 * several threads at once.
 */
#include "fixtures.h"
#include "zv/runtime/properties.h"

namespace test {
namespace {

using namespace Encryption;

constexpr SignatureType kSha1 = SignatureType::kSha1;

Binary WithLastBitFlipped(Binary bytes) {
  // `bytes` must not be empty. It is the function's own copy, and the caller's value has to stay
  // as it is, for the tests use it again.
  bytes.PrepareWriting(bytes.size(), true)[bytes.size() - 1] ^= 1;
  return bytes;
}

/// Of two big-endian numbers, and as long as they both are.
Binary Sum(const Binary& a, const Binary& b) {
  // Adds from the last byte to the first: for 01ff + 0001 the last place gives 100 in hex, so 00
  // is stored and 1 carried, and the result is 0200. `b` has to be as long as `a`, and a carry out
  // of the first byte would be lost.
  Binary sum;
  std::uint8_t* const bytes = sum.CtorPrepareWriting(a.size());
  unsigned carry = 0;
  for (std::size_t i = a.size(); i-- > 0; carry >>= 8) {
    carry += a.data()[i] + b.data()[i];
    bytes[i] = static_cast<std::uint8_t>(carry);
  }
  return sum;
}

TEST(RsaSignature, EveryTypeIsWhatOpensslSigns) {
  // With the digest option, openssl wraps the digest in a structure that names the algorithm;
  // without it, the bare bytes are padded. So types 0 and 2 are wrapped, 1 and 3 are bare, and 4
  // signs the 20 bytes of SHA-1 followed by the 16 of MD5.
  const struct {
    std::uint32_t type;
    const char *digest, *options;
  } cases[] = {
      {0, "md5", "-pkeyopt digest:md5"},
      {1, "md5", ""},
      {2, "sha1", "-pkeyopt digest:sha1"},
      {3, "sha1", ""},
      {4, "both", ""},
  };
  const TempFolder folder;
  const Binary message = Noise(1000);
  folder.Write(L"message", message);
  folder.RunShell(
      "openssl md5 -binary message >md5 && openssl sha1 -binary message >sha1"
      " && cat sha1 md5 >both");
  for (const std::uint32_t bits : {512, 1025}) {
    const auto [public_key, private_key] = ImportOpensslPair(folder, bits);
    for (const auto& [number, digest_file, options] : cases) {
      SCOPED_TRACE(testing::Message() << "type " << number << ", " << bits << " bits");
      folder.RunShell(std::string("openssl pkeyutl -sign -inkey key.pem -out signature -in ") +
                      digest_file + " " + options);
      const SignatureType type{number};
      const Binary digest = folder.Read(BaseString::FromNarrow(digest_file));
      const Binary signature = folder.Read(L"signature");
      // Signing the message and signing its digest have to give the same bytes.
      EXPECT_EQ(ResultOf(private_key->CreateSigner(type), message, 77), signature);
      EXPECT_EQ(private_key->SignHash(type, digest), signature);

      // A private key verifies just as its public key does.
      for (const auto& key : {public_key, private_key}) {
        EXPECT_TRUE(ResultOf(key->CreateVerifier(type, signature), message, 77));
        EXPECT_FALSE(ResultOf(key->CreateVerifier(type, signature), WithLastBitFlipped(message)));
        EXPECT_FALSE(ResultOf(key->CreateVerifier(type, WithLastBitFlipped(signature)), message));
        EXPECT_TRUE(key->VerifyHash(type, digest, signature));
        EXPECT_FALSE(key->VerifyHash(type, WithLastBitFlipped(digest), signature));
        EXPECT_FALSE(key->VerifyHash(type, digest, WithLastBitFlipped(signature)));
      }
    }
  }
}

TEST(RsaSignature, ASignatureHasOnlyOneSpelling) {
  // With one bit in the modulus's first byte, many signatures begin with a zero, and adding the
  // modulus makes none longer.
  const auto [public_key, private_key] = GenerateRsaPair(513);
  // A signature is a number below the modulus, written in 65 bytes. With 513 bits in the modulus,
  // more than half of the numbers below it begin with a zero byte, so the loop needs few rounds.
  Binary message;
  Binary signature;
  do {
    message += Bytes("x");
    signature = ResultOf(private_key->CreateSigner(kSha1), message);
  } while (signature.data()[0] != 0);
  const Binary digest = ResultOf(Object::CreateObject<Hash>(kSha1ClassId), message);
  ASSERT_TRUE(public_key->VerifyHash(kSha1, digest, signature));

  MemoryProperties set;
  set.Import(Export(public_key, ExportType::kRsaAttributes));
  // The first two are the right number with a zero removed or added. The last is the right number
  // plus the modulus, which gives the same result modulo n when raised to the exponent, so only a
  // check that the number is below n can refuse it.
  for (const Binary& wrong : {signature.Slice(1), Hex("00") + signature, Binary(), Noise(100'000),
                              Sum(signature, set.GetBinary(L"ATTR_MODULUS"))}) {
    EXPECT_FALSE(public_key->VerifyHash(kSha1, digest, wrong)) << wrong.size();
    EXPECT_FALSE(ResultOf(public_key->CreateVerifier(kSha1, wrong), message)) << wrong.size();
  }
}

TEST(RsaSignature, SignersAndVerifiersTakeOneMessageAndOutliveTheirKey) {
  // The pair is a temporary that is gone after this statement, so the signer has to keep what it
  // needs of the key.
  const auto signer = GenerateRsaPair(512).private_key->CreateSigner(kSha1);
  ExpectOneMessageOnly(signer, "rsa: encrypt-rsa-sign-");
  // A second key is generated here, so the signature does not belong to it; what counts is how
  // often the verifier may be used.
  const auto verifier = GenerateRsaPair(512).public_key->CreateVerifier(kSha1, signer->Get());
  ExpectOneMessageOnly(verifier, "rsa: encrypt-rsa-verify-");
}

TEST(RsaSignature, RefusesWrongKeysTypesAndDigests) {
  // 32 bytes are too few for SHA-1: the wrapped digest takes 35 and the padding at least 11. The
  // other refusals therefore show that types and digest lengths are checked before the key's size.
  // A signer can still be created with this key and fails only at its end.
  const RsaPair pair = GenerateRsaPair(256);
  const auto& open = pair.public_key;
  const auto& secret = pair.private_key;
  const SignatureType unknown{5};
  // 20 bytes is the length of a SHA-1 digest; 16 and 21 are refused below.
  const Binary digest = Noise(20);
  const char* const too_short =
      "encrypt-cryptopp(PK_Signer: key too short for this signature scheme)";
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { open->CreateSigner(kSha1); }, "sign-rsa-pub-notsupp"},
      {[&] { open->SignHash(kSha1, digest); }, "sign-rsa-pub-notsupp"},
      {[&] { secret->CreateSigner(unknown); }, "encrypt-rsa-privkey-unsuppsign"},
      {[&] { secret->SignHash(unknown, digest); }, "encrypt-rsa-privkey-unsuppsign"},
      {[&] { open->CreateVerifier(unknown, {}); }, "encrypt-rsa-pubkey-unsuppverify"},
      {[&] { secret->CreateVerifier(unknown, {}); }, "encrypt-rsa-privkey-unsuppverify"},
      {[&] { open->VerifyHash(unknown, digest, {}); }, "encrypt-rsa-privkey-unsuppverify"},
      {[&] { secret->SignHash(kSha1, Noise(16)); }, "encrypt-rsa-privkey-badhashlength"},
      {[&] { open->VerifyHash(kSha1, Noise(21), {}); }, "encrypt-rsa-privkey-badhashlength"},
      {[&] { secret->SignHash(kSha1, digest); }, too_short},
      {[&] { secret->CreateSigner(kSha1)->Terminate(); }, too_short},
      {[&] { open->VerifyHash(kSha1, digest, Noise(32)); }, too_short},
  };
  for (const auto& [action, code] : cases)
    EXPECT_EQ(FailureOf(action), std::string("rsa: ") + code);
}

TEST(RsaSignature, OneKeyServesManyThreads) {
  const TempFolder folder;
  const RsaPair pair = ImportOpensslPair(folder, 512);
  const Binary message = Noise(100);
  folder.Write(L"message", message);
  folder.RunShell(
      "openssl sha1 -binary message >digest"
      " && openssl pkeyutl -sign -inkey key.pem -pkeyopt digest:sha1 -in digest -out signature");
  const Binary digest = folder.Read(L"digest");
  const Binary signature = folder.Read(L"signature");
  // Signers that the key made, and that sign at once, share its generator.
  const FacePtr<Hash> signers[] = {
      pair.private_key->CreateSigner(kSha1), pair.private_key->CreateSigner(kSha1),
      pair.private_key->CreateSigner(kSha1), pair.private_key->CreateSigner(kSha1)};
  // Each thread has a signer of its own, since a signer takes one message, but the keys are
  // shared.
  RunOnThreads(4, [&](int thread) {
    EXPECT_EQ(ResultOf(signers[thread], message), signature);
    for (int i = 0; i < 25; ++i) {
      EXPECT_EQ(pair.private_key->SignHash(kSha1, digest), signature);
      // The second argument differs in each round of each thread: 1 to 25 in thread 0, 301 to 325
      // in thread 3. Results mixed up between threads can thus be noticed.
      const Binary data = Noise(20, 100 * thread + i + 1);
      EXPECT_TRUE(
          pair.public_key->VerifyHash(kSha1, data, pair.private_key->SignHash(kSha1, data)));
      EXPECT_EQ(Decrypt(pair.private_key, Encrypt(pair.public_key, data)), data);
    }
  });
}

}  // namespace
}  // namespace test
