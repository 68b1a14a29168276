/*
 * Compares digests and keyed digests with published values, and checks how their sinks behave when
 * called out of turn or from several threads. Messages go in through `ResultOf`, which writes them
 * in pieces, terminates the sink and reads the result. A sink takes a single message, so the tests
 * create a new one for each case.
 */
#include "fixtures.h"

namespace test {
namespace {

using namespace Encryption;

FacePtr<Hash> NewMac(const wchar_t* class_id, const Binary& key) {
  return Object::CreateObject<MacFactory>(class_id)->Create(key);
}

// RFC 1319, 1320 and 1321, and FIPS 180.
TEST(Hash, GivesThePublishedDigests) {
  std::string digits;
  // Makes 80 characters, more than one 64-byte block of MD4 and MD5, so state has to carry over
  // from block to block.
  for (int i = 0; i < 8; ++i) digits += "1234567890";
  const std::string million(1'000'000, 'a');
  const struct {
    const wchar_t* class_id;
    std::string message;
    const char* digest;
  } cases[] = {
      {kMd2ClassId, "", "8350e5a3e24c153df2275c9f80692773"},
      {kMd2ClassId, digits, "d5976f79d83d3a0dc9806c3c66f3efd8"},
      {kMd4ClassId, "", "31d6cfe0d16ae931b73c59d7e0c089c0"},
      {kMd4ClassId, digits, "e33b4ddc9c38f2199c3e7b164fcc0536"},
      {kMd5ClassId, "", "d41d8cd98f00b204e9800998ecf8427e"},
      {kMd5ClassId, digits, "57edf4a22be3c955ac49da2e2107b67a"},
      {kSha1ClassId, "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {kSha1ClassId, million, "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {kSha256ClassId, "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {kSha256ClassId, million, "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
  };
  for (const auto& [class_id, message, digest] : cases) {
    // Pieces of 61 bytes do not line up with 64-byte blocks, so the hash has to keep partial
    // blocks between writes.
    for (const std::uint32_t piece_size : {61U, Binary::kMaxSize}) {
      EXPECT_EQ(ResultOf(Object::CreateObject<Hash>(class_id), Bytes(message), piece_size),
                Hex(digest));
    }
  }
}

TEST(Hash, TakesOneMessage) {
  ExpectOneMessageOnly(Object::CreateObject<Hash>(kSha256ClassId), "hash: encrypt-hash-");
  ExpectOneMessageOnly(NewMac(kHotpClassId, Bytes("key")), "hash: encrypt-hash-");
}

TEST(Hash, MayBeFedByManyThreads) {
  const auto hash = Object::CreateObject<Hash>(kSha1ClassId);
  const Binary piece = Bytes(std::string(25, 'a'));
  // 4 threads write 10'000 pieces of 25 bytes, together the million 'a's of the SHA-1 case above.
  // All bytes are equal, so the order of the writes does not matter, but a lost or garbled one
  // would change the digest.
  RunOnThreads(4, [&](int) {
    for (int i = 0; i < 10'000; ++i) hash->Write(piece);
  });
  EXPECT_EQ(ResultOf(hash, {}), Hex("34aa973cd4c4daa4f61eeb2bdbad27316534016f"));
}

// RFC 2202, and the empty key.
TEST(Hmac, GivesThePublishedDigests) {
  // The 80-byte key is longer than SHA-1's 64-byte block, so HMAC hashes it first. The empty key
  // has to be accepted too.
  const struct {
    std::string key;
    const char *message, *digest;
  } cases[] = {
      {std::string(20, '\x0b'), "Hi There", "b617318655057264e28bc0b6fb378c8ef146be00"},
      {"Jefe", "what do ya want for nothing?", "effcdf6ae5eb2fa2d27416d5f184df9c259a7c79"},
      {std::string(80, '\xaa'), "Test Using Larger Than Block-Size Key - Hash Key First",
       "aa4ae5e15272d00e95705637ce8a3b55ed402112"},
      {"", "", "fbdb1d1b18aa6c08324b7d64b71fb76370690e1d"},
  };
  for (const auto& [key, message, digest] : cases) {
    EXPECT_EQ(ResultOf(NewMac(kHmacSha1ClassId, Bytes(key)), Bytes(message)), Hex(digest));
  }
}

// RFC 4226, appendix D.
TEST(Hotp, GivesThePublishedValues) {
  // The message is the moving counter, as 8 bytes with the highest first. The expected values are
  // the truncated 4 bytes, before any reduction to decimal digits.
  Binary counter = Hex("0000000000000000");
  for (const char* value : {"4c93cf18", "41397eea", "082fef30", "66ef7655", "61c5938a", "33c083d4",
                            "7256c032", "04e5b397", "2823443f", "2679dc69"}) {
    EXPECT_EQ(ResultOf(NewMac(kHotpClassId, Bytes("12345678901234567890")), counter), Hex(value));
    // Raises the lowest byte and keeps the other seven. The counter runs only from 0 to 9 here, so
    // no carry is needed.
    ++counter.PrepareWriting(8, true)[7];
  }
}

}  // namespace
}  // namespace test
