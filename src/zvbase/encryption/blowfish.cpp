/*
 * Supplies what is particular to Blowfish to the shared secret-key classes: the range of key
 * sizes, and the step that turns a key and a vector into a Crypto++ cipher mode.
 */
#include <cryptopp/blowfish.h>

#include "factories.h"
#include "secret_key.h"
#include "zv/runtime/factory.h"

namespace Encryption {
namespace {

using CryptoPP::Blowfish;

constexpr std::uint32_t kOfferedBits[] = {256, 128, 56};
constexpr CipherInfo kBlowfish = {.class_id = kBlowfishClassId,
                                  .name = L"Blowfish",
                                  .tag = "bfenc",
                                  .export_type = ExportType::kBlowfish,
                                  .offered_bits = kOfferedBits,
                                  .max_bits = 448};

class BlowfishKeyImpl : public SecretKey {
 public:
  BlowfishKeyImpl(const Binary& bytes, std::uint32_t usage) : SecretKey(kBlowfish, bytes, usage) {}

 private:
  // Relies on the key not being empty, or the loop would never end. Whole copies are added even
  // past the minimum of 4 bytes: a 3-byte key grows to 6, since cutting it at 4 would change the
  // cycle and so the cipher.
  CipherMode MakeMode(CryptoPP::CipherDir direction, const Binary& vector) const override {
    CheckVector(vector, Blowfish::BLOCKSIZE);
    // Crypto++ refuses the shortest keys. The key schedule cycles through the key, so a key that is
    // repeated whole gives the same cipher.
    Binary key = bytes();
    while (key.size() < Blowfish::MIN_KEYLENGTH) key += bytes();
    return MakeCipherMode<Blowfish>(direction, key, vector);
  }
};

class BlowfishFactoryImpl : public SecretKeyFactory {
 public:
  BlowfishFactoryImpl() : SecretKeyFactory(kBlowfish) {}

 private:
  void CheckSize(std::uint32_t bits) const override {
    // The limits are a range, not the list of offered sizes: 40 bits pass although they are not in
    // `kOfferedBits`, while 7 and 449 are refused.
    if (bits < 8 || bits > kBlowfish.max_bits) {
      throw Error::WithInternalLayer("bf-keysize-restrict(%d)", kBlowfish.tag, bits);
    }
  }

  FacePtr<Key> MakeKey(const Binary& bytes, std::uint32_t usage) const override {
    return Make<BlowfishKeyImpl>(bytes, usage);
  }
};

struct BlowfishFactory : Object::TableFactory<> {
  BlowfishFactory() { Offer<BlowfishFactoryImpl>(kBlowfishClassId); }
};

}  // namespace

FacePtr<BaseFace> MakeBlowfishFactory() { return Object::MakeFactory<BlowfishFactory>(); }

}  // namespace Encryption
