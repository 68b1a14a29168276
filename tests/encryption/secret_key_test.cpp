/*
 * Tests the Blowfish and AES key factories: what they describe, which key sizes they make and
 * import, and what the keys encrypt. Keys come from `Generate`, which takes a size in bits, or
 * from raw bytes by `Import`, and `Export` gives those bytes back. Ciphertexts are held against
 * published vectors and against openssl, and are decrypted again. The failure texts are compared
 * exactly, including the size or type they name.
 */
#include <vector>

#include "fixtures.h"

namespace test {
namespace {

using namespace Encryption;
using Sizes = std::vector<std::uint32_t>;

constexpr ExportType kBlowfish{0x100100};
constexpr ExportType kAes{0x300100};

Binary Zeros(std::size_t size) { return Bytes(std::string(size, '\0')); }

TEST(SecretKey, FactoriesDescribeTheirCipherAndItsKeys) {
  const struct {
    const wchar_t *class_id, *name;
    Sizes sizes;
    std::uint32_t max_size;
    ExportType type;
  } cases[] = {
      {L"CID_Encryption::Blowfish", L"Blowfish", {256, 128, 56}, 448, kBlowfish},
      {L"CID_Encryption::AES", L"AES", {256, 192, 128, 56}, 256, kAes},
  };
  for (const auto& [class_id, name, sizes, max_size, type] : cases) {
    const auto factory = Object::CreateObject<SymFactory>(class_id);
    EXPECT_EQ(factory->GetName(), name);
    EXPECT_EQ(factory->GetKind(), KeyFactory::Kind{0});
    EXPECT_EQ(factory->GetKeySizes(3), sizes);
    EXPECT_EQ(factory->GetMaxKeySize(3), max_size);
    EXPECT_EQ(factory->GetExportTypes(), std::vector{type});
    EXPECT_TRUE(factory->GetSignatureTypes().empty());

    const auto key = factory->Generate(128, 77);
    EXPECT_EQ(key->GetClassId(), class_id);
    EXPECT_EQ(key->GetKind(), Key::Kind{0});
    EXPECT_EQ(key->GetUsage(), 77U);
    EXPECT_EQ(Import(type, Noise(16), 78)->GetUsage(), 78U);
    // Generates a second key with the same arguments, which has to differ from the first.
    EXPECT_NE(Export(key, type), Export(factory->Generate(128, 77), type));
  }
}

TEST(SecretKey, GeneratedKeysSurviveTheirExport) {
  // Bits beyond a whole byte are dropped: 63 gives 7 bytes and so a size of 56, and 199 gives 24
  // bytes and so 192.
  const struct {
    const wchar_t* class_id;
    ExportType type;
    std::uint32_t bits, size, bytes;
  } cases[] = {
      {kBlowfishClassId, kBlowfish, 8, 8, 1},
      {kBlowfishClassId, kBlowfish, 63, 56, 7},
      {kBlowfishClassId, kBlowfish, 448, 448, 56},
      {kAesClassId, kAes, 56, 56, 7},
      {kAesClassId, kAes, 57, 56, 7},
      {kAesClassId, kAes, 130, 128, 16},
      {kAesClassId, kAes, 135, 128, 16},
      {kAesClassId, kAes, 199, 192, 24},
      {kAesClassId, kAes, 256, 256, 32},
  };
  for (const auto& [class_id, type, bits, size, bytes] : cases) {
    const auto key = Object::CreateObject<SymFactory>(class_id)->Generate(bits, 0);
    EXPECT_EQ(key->GetSize(), size);
    const Binary exported = Export(key, type);
    EXPECT_EQ(exported.size(), bytes);
    const auto imported = Import(type, exported);
    // The import knows nothing but the bytes, so its size shows what `Generate` really made.
    EXPECT_EQ(imported->GetSize(), 8 * bytes);
    EXPECT_EQ(Decrypt(imported, Encrypt(key, Bytes("secret"))), Bytes("secret"));
  }
}

TEST(SecretKey, RefusesWrongSizesTypesAndVectors) {
  const auto blowfish = Object::CreateObject<SymFactory>(kBlowfishClassId);
  const auto aes = Object::CreateObject<SymFactory>(kAesClassId);
  // 100 bits round down to 12 bytes, which is no AES size. 260 would round down to 32 bytes, yet
  // is refused as above the limit of 256, while 264 makes 33 bytes and gets the code for a wrong
  // size. The types in the texts are decimal: 3145984 is 0x300100 and 1048832 is 0x100100.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[&] { blowfish->Generate(7, 0); }, "bfenc: bf-keysize-restrict(7)"},
      {[&] { blowfish->Generate(449, 0); }, "bfenc: bf-keysize-restrict(449)"},
      {[&] { Import(kBlowfish, {}); }, "bfenc: bf-keysize-restrict(0)"},
      {[&] { Import(kBlowfish, Noise(57)); }, "bfenc: bf-keysize-restrict(456)"},
      {[&] { aes->Generate(100, 0); }, "aes: INVALID_KEY_SIZE(100)"},
      {[&] { aes->Generate(260, 0); }, "aes: aes-keysize-restrict(260)"},
      {[&] { aes->Generate(264, 0); }, "aes: INVALID_KEY_SIZE(264)"},
      {[&] { Import(kAes, Noise(20)); }, "aes: INVALID_KEY_SIZE(160)"},
      {[&] { Export(blowfish->Generate(128, 0), kAes); }, "bfenc: UNSUPP_EXPORT-TYPE(3145984)"},
      {[&] { Query<KeyImporter>(aes)->Import(kBlowfish, Noise(16), 0); },
       "aes: UNSUPP_EXPORT-TYPE(1048832)"},
      {[&] { Encrypt(blowfish->Generate(128, 0), {}, Noise(16)); }, "bfenc: INIT_VEC_INV_LEN(16)"},
      {[&] { Decrypt(blowfish->Generate(56, 0), {}, Noise(7)); }, "bfenc: INIT_VEC_INV_LEN(7)"},
      {[&] { Encrypt(aes->Generate(256, 0), {}, Noise(16)); }, "aes: INIT_VEC_INV_LEN(16)"},
      {[&] { Decrypt(aes->Generate(56, 0), {}, Noise(16)); }, "aes: INIT_VEC_INV_LEN(16)"},
  };
  // The vector cases show that Blowfish does not go by the key's length: 16 bytes are refused for
  // a 16-byte key and 7 for a 7-byte one, while 8 work elsewhere. AES refuses 16 bytes for keys of
  // 32 and of 7 bytes, though a 16-byte key takes them.
  for (const auto& [action, failure] : cases) EXPECT_EQ(FailureOf(action), failure);
}

// Eric Young's Blowfish vectors, and NIST SP 800-38A. Our ciphertext ends in a block of padding.
TEST(SecretKey, GivesThePublishedCiphertexts) {
  const char* const block = "FEDCBA9876543210";
  const char* const nist = "6bc1bee22e409f96e93d7e117393172a ae2d8a571e03ac9c9eb76fac45af8e51";
  const char* const aes128 = "2b7e151628aed2a6abf7158809cf4f3c";
  const char* const aes192 = "8e73b0f7da0e6452c810f32b809079e562f8ead2522c6b7b";
  const char* const aes256 = "603deb1015ca71be2b73aef0857d77811f352c073b6108d72d9810a30914dff4";
  const Binary nist_vector = Hex("000102030405060708090a0b0c0d0e0f");
  // Without a vector each block is encrypted by itself; with one, the blocks are chained. The
  // larger AES keys get vectors as long as themselves, 24 and 32 bytes, of which only the first 16
  // count: the noise after them leaves the published result unchanged.
  const struct {
    ExportType type;
    const char* key;
    Binary vector;
    const char *plaintext, *ciphertext;
  } cases[] = {
      {kBlowfish, "F0", {}, block, "F9AD597C49DB005E"},
      {kBlowfish, "F0E1", {}, block, "E91D21C1D961A6D6"},
      {kBlowfish, "F0E1D2", {}, block, "E9C2B70A1BC65CF3"},
      {kBlowfish, "F0E1D2C3", {}, block, "BE1E639408640F05"},
      {kBlowfish,
       "F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677",
       {},
       block,
       "05044B62FA52D080"},
      {kBlowfish, "0123456789ABCDEFF0E1D2C3B4A59687", Hex(block),
       "37363534333231204E6F77206973207468652074696D6520666F722000000000",
       "6B77B4D63006DEE605B156E27403979358DEB9E7154616D959F1652BD5FF92CC"},
      {kAes, aes128, {}, nist, "3ad77bb40d7a3660a89ecaf32466ef97 f5d3d58503b9699de785895a96fdbaaf"},
      {kAes, aes256, {}, nist, "f3eed1bdb5d2a03c064b5a7e3db181f8 591ccb10d410ed26dc5ba74a31362870"},
      {kAes, aes128, nist_vector, nist,
       "7649abac8119b246cee98e9b12e9197d 5086cb9b507219ee95db113a917678b2"},
      {kAes, aes192, nist_vector + Noise(8), nist,
       "4f021db243bc633d7178183a9fa071e8 b4d9ada9ad7dedf4e5e738763f69145a"},
      {kAes, aes256, nist_vector + Noise(16), nist,
       "f58c4c04d6e5f1ba779eabfb5f7bfbd6 9cfc4e967edb808d679f777bc6702c7d"},
  };
  for (const auto& [type, key_bytes, vector, plaintext, expected] : cases) {
    const auto key = Import(type, Hex(key_bytes));
    const Binary ciphertext = Encrypt(key, Hex(plaintext), vector);
    // The plaintexts fill whole blocks, so the padding is one further block, 16 bytes for AES and
    // 8 for Blowfish, which the published results lack.
    EXPECT_EQ(ciphertext.Slice(0, ciphertext.size() - (type == kAes ? 16 : 8)), Hex(expected));
    EXPECT_EQ(Decrypt(key, ciphertext, vector), Hex(plaintext));
  }
}

TEST(SecretKey, ShortAesKeysAndVectorsEndInZeros) {
  const TempFolder folder;
  // 41 bytes are two blocks of 16 and 9 bytes more, so here the padding shares the last block with
  // data.
  const Binary plaintext = Noise(41);
  // 7 bytes are accepted with each of the three keys below, and 9 zeros fill them up to a block.
  const Binary vector = Noise(7, 2);
  folder.Write(L"plain", plaintext);
  // A key of 7 bytes is followed by 25 zeros and used as AES-256. Keys of 16 and 24 bytes are used
  // as they are.
  for (const auto& [size, full_size] : {std::pair(7, 32), {16, 16}, {24, 24}}) {
    const Binary key = Noise(size, 3);
    folder.RunShell("openssl enc -aes-" + std::to_string(8 * full_size) + "-cbc -K " +
                    ToHex(key + Zeros(full_size - size)) + " -iv " + ToHex(vector + Zeros(9)) +
                    " -in plain -out cipher");
    EXPECT_EQ(Encrypt(Import(kAes, key), plaintext, vector), folder.Read(L"cipher")) << size;
    EXPECT_EQ(Decrypt(Import(kAes, key), folder.Read(L"cipher"), vector), plaintext) << size;
  }
}

}  // namespace
}  // namespace test
