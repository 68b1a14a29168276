/*
 * Supplies what is particular to AES to the shared secret-key classes: which key sizes are
 * accepted, and how a key and a vector become a Crypto++ cipher mode. The factory and the keys it
 * makes describe themselves to their bases through the same constant, `kAes`.
 */
#include <cryptopp/aes.h>

#include <algorithm>

#include "factories.h"
#include "secret_key.h"
#include "zv/runtime/factory.h"

namespace Encryption {
namespace {

using CryptoPP::AES;

constexpr std::uint32_t kOfferedBits[] = {256, 192, 128, 56};
constexpr CipherInfo kAes = {.class_id = kAesClassId,
                             .name = L"AES",
                             .tag = "aes",
                             .export_type = ExportType::kAes,
                             .offered_bits = kOfferedBits,
                             .max_bits = 256};

/// A key or a vector of 56 bits stands for a full one that ends in zeros.
Binary ExtendIfShort(Binary bytes, std::uint32_t full_size) {
  constexpr std::uint32_t kShortSize = 7;
  if (bytes.size() == kShortSize) bytes.SetSize(full_size);
  return bytes;
}

class AESKeyImpl : public SecretKey {
 public:
  AESKeyImpl(const Binary& bytes, std::uint32_t usage) : SecretKey(kAes, bytes, usage) {}

 private:
  // The key is extended first, because its final size sets the vector's: a 7-byte key becomes 32
  // bytes and takes a 7-byte vector to 32 as well, while beside a 16-byte key that vector becomes
  // 16.
  CipherMode MakeMode(CryptoPP::CipherDir direction, const Binary& vector) const override {
    const Binary key = ExtendIfShort(bytes(), AES::MAX_KEYLENGTH);
    const Binary full_vector = ExtendIfShort(vector, key.size());
    CheckVector(full_vector, key.size());
    return MakeCipherMode<AES>(direction, key, full_vector);
  }
};

class AESFactoryImpl : public SecretKeyFactory {
 public:
  AESFactoryImpl() : SecretKeyFactory(kAes) {}

 private:
  void CheckSize(std::uint32_t bits) const override {
    const std::uint32_t whole_bytes_bits = bits - bits % 8;
    // Odd bits are rounded away only for this lookup: 135 counts as 128 and passes, while 260
    // counts as 256 here but is refused by the limit below.
    if (std::ranges::count(kOfferedBits, whole_bytes_bits) == 0) {
      throw Error::WithInternalLayer("INVALID_KEY_SIZE(%d)", kAes.tag, bits);
    }
    if (bits > kAes.max_bits) {
      throw Error::WithInternalLayer("aes-keysize-restrict(%d)", kAes.tag, bits);
    }
  }

  FacePtr<Key> MakeKey(const Binary& bytes, std::uint32_t usage) const override {
    return Make<AESKeyImpl>(bytes, usage);
  }
};

struct AESFactory : Object::TableFactory<> {
  AESFactory() { Offer<AESFactoryImpl>(kAesClassId); }
};

}  // namespace

FacePtr<BaseFace> MakeAesFactory() { return Object::MakeFactory<AESFactory>(); }

}  // namespace Encryption
