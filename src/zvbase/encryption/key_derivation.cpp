/*
 * Turns passwords into key bytes in two ways: a salted, iterated MD5 scheme with fixed parameters,
 * and PBKDF2 with HMAC-SHA-1, whose salt and iteration count come from the caller. Each factory
 * object offers itself and keeps no state between calls. The two treat a bit count that is no
 * multiple of 8 differently: the first rounds up to whole bytes, the second down.
 */
#include "zv/encryption/key_derivation.h"

#include <cryptopp/md5.h>
#include <cryptopp/pwdbased.h>
#include <cryptopp/sha.h>

#include "factories.h"
#include "library_call.h"
#include "zv/runtime/factory.h"

namespace Encryption {
namespace {

// Rounds up: 128 bits take 16 bytes, 129 take 17. The sum is made in size_t, since in 32 bits
// 0xFFFFFFFF + 7 would wrap to 6 and give 0 bytes.
constexpr std::size_t BytesToHold(std::uint32_t bits) { return (std::size_t{bits} + 7) / 8; }
static_assert(BytesToHold(0xFFFFFFFF) == 0x20000000, "the count must not wrap");

class DeriveKeyFactoryImpl : public Object::TableFactory<DeriveKeyFactory> {
 public:
  DeriveKeyFactoryImpl() { OfferSelf<DeriveKeyFactory>(); }

  Binary Derive(std::uint32_t bits, const Binary& password) override {
    CryptoPP::Weak::MD5 md5;
    CryptoPP::FixedSizeSecBlock<std::uint8_t, CryptoPP::Weak::MD5::DIGESTSIZE> digest;
    md5.Update(kSalt, sizeof kSalt);
    // CalculateDigest hashes what was fed before together with its own input, then restarts. This
    // first digest is thus MD5(salt, password), and each round below makes MD5(password, previous
    // digest).
    md5.CalculateDigest(digest, password.data(), password.size());
    for (int round = 0; round < kRounds; ++round) {
      md5.Update(password.data(), password.size());
      md5.CalculateDigest(digest, digest, digest.size());
    }

    Binary key;
    const std::size_t size = BytesToHold(bits);
    for (std::uint8_t& byte : std::span(key.CtorPrepareWriting(size), size)) {
      // Each key byte costs one more MD5 of the digest and takes a single byte of it. A shorter
      // key is therefore a prefix of a longer one from the same password.
      md5.CalculateDigest(digest, digest, digest.size());
      byte = digest[kPickedByte];
    }
    return key;
  }

 private:
  // These three constants are part of the result: changing one changes the keys derived from
  // existing passwords.
  static constexpr std::uint8_t kSalt[16] = {ZVBASE_DERIVE_SALT_BYTES};
  static constexpr int kRounds = 1000;
  static constexpr std::size_t kPickedByte = 11;
};

class DerivePbkdf2KeyFactoryImpl : public Object::TableFactory<DerivePbkdf2KeyFactory> {
 public:
  DerivePbkdf2KeyFactoryImpl() { OfferSelf<DerivePbkdf2KeyFactory>(); }

  Binary Derive(std::uint32_t bits, const Binary& password, const Binary& salt,
                std::uint32_t iterations) override {
    constexpr std::uint8_t kNoPurpose = 0;
    // Rounds down: 129 bits give 16 bytes, and fewer than 8 bits give an empty key without calling
    // Crypto++.
    const std::size_t size = bits / 8;
    Binary key;
    if (size == 0) return key;
    CallLibrary("pbkdf2", [&] {
      // PBKDF2 has no use for the purpose byte. An iteration count of 0 is raised to 1.
      CryptoPP::PKCS5_PBKDF2_HMAC<CryptoPP::SHA1>().DeriveKey(
          key.CtorPrepareWriting(size), size, kNoPurpose, password.data(), password.size(),
          salt.data(), salt.size(), std::max(iterations, 1U));
    });
    return key;
  }
};

}  // namespace

FacePtr<BaseFace> MakeDeriveKeyFactory() { return Object::MakeFactory<DeriveKeyFactoryImpl>(); }

FacePtr<BaseFace> MakeDerivePbkdf2KeyFactory() {
  return Object::MakeFactory<DerivePbkdf2KeyFactoryImpl>();
}

}  // namespace Encryption
