/*
 * Checks RSA encryption with PKCS #1 v1.5 padding, with openssl as the other side: each decrypts
 * what the other encrypts, and openssl also encrypts raw blocks whose padding is broken. Further
 * tests feed too much data, or data without end, and use keys in the wrong direction. The openssl
 * commands work on files in a temporary folder, so `key.pem` must be there before a command names
 * it.
 */
#include "fixtures.h"

namespace test {
namespace {

using namespace Encryption;

constexpr char kInvalid[] = "shared: encrypt-cryptopp(RSA/EME-PKCS1-v1_5: invalid ciphertext)";

TEST(RsaEncryption, WorksBothWaysWithOpenssl) {
  const TempFolder folder;
  // The second modulus has a single bit in its first byte.
  for (const auto& [bits, size] : {std::pair(1024U, 128U), {1025U, 129U}}) {
    const auto [public_key, private_key] = ImportOpensslPair(folder, bits);
    // The padding takes at least 11 bytes, so size - 11 is the longest message: 117 bytes for 1024
    // bits, 118 for 1025. The zeros in 000100 must survive, as only the first zero after the
    // padding is the separator.
    for (const Binary& message : {Binary(), Hex("000100"), Noise(size - 11)}) {
      const Binary ours = Encrypt(public_key, message, Bytes("ignored"), 10);
      EXPECT_EQ(ours.size(), size);
      // The padding is random, so equal messages give different ciphertexts.
      EXPECT_NE(Encrypt(public_key, message), ours);
      folder.Write(L"ours", ours);
      folder.Write(L"message", message);
      folder.RunShell(
          "openssl pkeyutl -decrypt -inkey key.pem -in ours -out decrypted"
          " && openssl pkeyutl -encrypt -inkey key.pem -in message -out theirs");
      EXPECT_EQ(folder.Read(L"decrypted"), message);
      EXPECT_EQ(Decrypt(private_key, folder.Read(L"theirs"), Bytes("ignored"), 1), message);
    }
  }
}

TEST(RsaEncryption, AMessageThatIsTooLongFailsAtItsEndWithoutBeingKept) {
  const RsaPair pair = GenerateRsaPair(1024);
  // 2 * 59 is 118, one byte above the limit. The second case sends 2^40 bytes, which works only if
  // the sink counts them without storing them. The piece size is 64 bits wide so that the product
  // in the expected message does not overflow.
  for (const auto& [piece_size, count] : {std::pair(59ULL, 2), {1ULL << 20, 1 << 20}}) {
    const auto target = Make<Recorder>();
    const auto sink = pair.public_key->CreateEncryptSink(target, {});
    const Binary piece = Noise(piece_size);
    for (int i = 0; i < count; ++i) sink->Write(piece);
    EXPECT_EQ(FailureOf([&] { sink->Terminate(); }),
              "shared: encrypt-cryptopp(RSA/EME-PKCS1-v1_5: message length of " +
                  std::to_string(piece_size * count) +
                  " exceeds the maximum of 117 for this public key)");
    EXPECT_TRUE(target->data.empty());
    EXPECT_EQ(target->terminations, 0);
  }
}

TEST(RsaEncryption, OnlyAValidBlockDecrypts) {
  const TempFolder folder;
  const RsaPair pair = ImportOpensslPair(folder, 512);
  // Encrypts a full 64-byte block without adding padding, so that the block itself can break one
  // rule at a time. The gap between `start` and `end` is filled with nonzero bytes.
  const auto encrypt_block = [&](const char* start, const char* end) {
    const std::string filling(64 - Hex(start).size() - Hex(end).size(), 'x');
    folder.Write(L"block", Hex(start) + Bytes(filling) + Hex(end));
    folder.RunShell(
        "openssl pkeyutl -encrypt -inkey key.pem -pkeyopt rsa_padding_mode:none -in block -out "
        "raw");
    return folder.Read(L"raw");
  };
  const Binary good = encrypt_block("0002", "0041");
  EXPECT_EQ(Decrypt(pair.private_key, good), Bytes("A"));

  const std::pair<Binary, const char*> cases[] = {
      {encrypt_block("0001", "0041"), "the block type of a signature"},
      {encrypt_block("0102", "0041"), "no leading zero"},
      {encrypt_block("0002 01020304050607 00", ""), "too little padding"},
      {encrypt_block("0002", ""), "padding without an end"},
      {Bytes(std::string(64, '\xff')), "above the modulus"},
      {good.Slice(1), "too short"},
      {Hex("00") + good, "too long"},
  };
  for (const auto& wish : cases) {
    EXPECT_EQ(FailureOf([&] { Decrypt(pair.private_key, wish.first); }), kInvalid) << wish.second;
  }

  struct Endless : Faces<Io::Source> {
    bool IsEnd() override { return false; }
    Binary Read() override { return Hex("01"); }
  };
  // This source never ends, so the read returns only if it gives up after a bounded amount of
  // input.
  EXPECT_EQ(FailureOf([&] { pair.private_key->CreateDecryptSource(Make<Endless>(), {})->Read(); }),
            kInvalid);
}

TEST(RsaEncryption, EachKeyWorksInOneDirection) {
  const RsaPair pair = GenerateRsaPair(512);
  EXPECT_EQ(FailureOf([&] { Encrypt(pair.private_key, {}); }), "rsa: encrypt-rsa-priv-notsupp");
  EXPECT_EQ(FailureOf([&] { Decrypt(pair.public_key, {}); }), "rsa: encrypt-rsa-pub-notsupp");
}

}  // namespace
}  // namespace test
