/*
 * Implements RSA keys and the factory that generates and imports them. A public key encrypts, a
 * private key decrypts and signs, and both verify and export; what a key cannot do ends in an
 * Error. The key objects do little themselves: they pass Crypto++'s key to the functions for
 * formats, signatures and streams, under the key's lock and with Crypto++'s exceptions translated.
 * The factory validates the numbers before it wraps them, so a key object made by it holds a key
 * that passed Crypto++'s checks.
 */
#include <memory>
#include <tuple>
#include <utility>
#include <variant>
#include <vector>

#include "factories.h"
#include "library_call.h"
#include "random_sources.h"
#include "rsa_formats.h"
#include "rsa_signatures.h"
#include "rsa_streams.h"
#include "zv/encryption/key_factory.h"
#include "zv/runtime/factory.h"

namespace Encryption {
namespace Rsa {
namespace {

/// What both keys of a pair can do.
template <class RsaKey>
class RSAKeyBase : public Faces<SignableKey, Exportable> {
 public:
  // Copies the key, so the object does not depend on the caller's one. Nothing here compares
  // `bits` with the modulus; the factory has to pass the right size.
  RSAKeyBase(const RsaKey& key, std::uint32_t bits, std::uint32_t usage)
      : bits_(bits), usage_(usage), key_(key) {}

  std::uint32_t GetSize() override { return bits_; }
  BaseString GetClassId() override { return kRsaClassId; }
  std::uint32_t GetUsage() override { return usage_; }

  bool VerifyHash(SignatureType type, const Binary& digest, const Binary& signature) override {
    return WithKey(VerifyDigest, type, digest, signature);
  }

 protected:
  ~RSAKeyBase() = default;

  /// Calls `operation` with Crypto++'s key and `args`.
  template <class Operation, class... Args>
  auto WithKey(Operation operation, const Args&... args) {
    // The lock is held for the whole operation, including the making of a stream or signer, but no
    // longer: what such an object does later is outside this call.
    const std::lock_guard lock(lock_->mutex);
    return CallLibrary(kTag, [&] { return operation(key_, args...); });
  }

  const std::shared_ptr<KeyLock>& lock() const { return lock_; }

 private:
  const std::uint32_t bits_;
  const std::uint32_t usage_;
  // Guards key_, since Crypto++ promises nothing for objects that threads share.
  const std::shared_ptr<KeyLock> lock_ = std::make_shared<KeyLock>();
  const RsaKey key_;
};

class RSAPublicKeyImpl : public RSAKeyBase<PublicKey> {
 public:
  using RSAKeyBase::RSAKeyBase;

  FacePtr<Io::FilteringSink> CreateEncryptSink(const FacePtr<Io::Sink>& target,
                                               const Binary& /*initial_vector*/) override {
    // RSA has no initial vector, so the parameter is ignored, here and in the private key.
    return WithKey(MakeEncryptSink, target);
  }

  FacePtr<Io::FilteringSource> CreateDecryptSource(const FacePtr<Io::Source>& /*source*/,
                                                   const Binary& /*initial_vector*/) override {
    throw Error::WithInternalLayer("encrypt-rsa-pub-notsupp", kTag);
  }

  Kind GetKind() override { return Kind::kPublic; }

  FacePtr<Hash> CreateSigner(SignatureType /*type*/) override { throw CannotSign(); }

  FacePtr<Verifier> CreateVerifier(SignatureType type, const Binary& signature) override {
    return WithKey(MakeVerifier, type, signature, "encrypt-rsa-pubkey-unsuppverify");
  }

  Binary SignHash(SignatureType /*type*/, const Binary& /*digest*/) override { throw CannotSign(); }

  Binary Export(ExportType type) override {
    switch (type) {
      // A public key has only one set of attributes to give, so both types yield the same bytes.
      // PKCS #8 is refused, since it needs the private numbers.
      case ExportType::kRsaAttributes:
      case ExportType::kRsaPublicAttributes:
        return WithKey(EncodePublicAttributes);
      case ExportType::kRsaX509:
        return WithKey(EncodeX509);
      default:
        throw Error::WithInternalLayer("encrypt-rsa-pub-notsuppexp", kTag);
    }
  }

 private:
  // Returns the Error for the caller to throw, which lets functions with a result end in a throw
  // expression.
  static Error CannotSign() { return Error::WithInternalLayer("sign-rsa-pub-notsupp", kTag); }
};

class RSAPrivateKeyImpl : public RSAKeyBase<PrivateKey> {
 public:
  using RSAKeyBase::RSAKeyBase;

  FacePtr<Io::FilteringSink> CreateEncryptSink(const FacePtr<Io::Sink>& /*target*/,
                                               const Binary& /*initial_vector*/) override {
    throw Error::WithInternalLayer("encrypt-rsa-priv-notsupp", kTag);
  }

  FacePtr<Io::FilteringSource> CreateDecryptSource(const FacePtr<Io::Source>& source,
                                                   const Binary& /*initial_vector*/) override {
    return WithKey(MakeDecryptSource, source);
  }

  Kind GetKind() override { return Kind::kPrivate; }

  FacePtr<Hash> CreateSigner(SignatureType type) override {
    return WithKey(MakeSigner, lock(), type);
  }

  FacePtr<Verifier> CreateVerifier(SignatureType type, const Binary& signature) override {
    return WithKey(MakeVerifier, type, signature, kUnsupportedVerify);
  }

  Binary SignHash(SignatureType type, const Binary& digest) override {
    // WithKey already holds the mutex while the digest is signed, as the lock's SigningGenerator
    // requires. The lock is passed along to give access to that generator.
    return WithKey(SignDigest, lock(), type, digest);
  }

  Binary Export(ExportType type) override {
    switch (type) {
      case ExportType::kRsaAttributes:
        return WithKey(EncodeFullAttributes);
      case ExportType::kRsaPublicAttributes:
        // The private key is passed as its public base class, so only the modulus and the public
        // exponent are written. X.509 is not offered here; it has to be exported from the public
        // key.
        return WithKey(EncodePublicAttributes);
      case ExportType::kRsaPkcs8:
        return WithKey(EncodePkcs8);
      default:
        throw Error::WithInternalLayer("encrypt-rsa-priv-notsuppexp", kTag);
    }
  }
};

FacePtr<Key> MakeKey(const PublicKey& key, std::uint32_t bits, std::uint32_t usage) {
  return CreateWithLibrary("encrypt-rsa-pubkey-create", kTag,
                           [&] { return Make<RSAPublicKeyImpl>(key, bits, usage); });
}

// Overload resolution picks the key class by the static type: a PrivateKey seen through a
// PublicKey reference would become a public key object. Generate relies on this.
FacePtr<Key> MakeKey(const PrivateKey& key, std::uint32_t bits, std::uint32_t usage) {
  return CreateWithLibrary("encrypt-rsa-privkey-create", kTag,
                           [&] { return Make<RSAPrivateKeyImpl>(key, bits, usage); });
}

/// Makes the most thorough of Crypto++'s checks, and throws the text code `invalid` when it fails.
void Validate(const PublicKey& key, Generator& generator, const char* invalid) {
  constexpr unsigned kLevel = 3;
  // Validate is virtual, so a private key passed by its base class still gets the full check,
  // primes included. The generator supplies the random bases for testing them.
  if (!key.Validate(generator, kLevel)) throw Error::WithInternalLayer(invalid, kTag);
}

class RSAKeyFactoryImpl : public Object::TableFactory<AsymFactory, KeyImporter> {
 public:
  RSAKeyFactoryImpl() { OfferSelf<AsymFactory>(kRsaClassId); }

  // The sizes to offer, largest first and whatever the usage. Generate itself compares only with
  // the maximum, so a size missing here, such as 1000, goes on to Crypto++.
  std::vector<std::uint32_t> GetKeySizes(std::uint32_t /*usage*/) override {
    return {kMaxBits, 1536, 1024, 768, 512};
  }
  std::uint32_t GetMaxKeySize(std::uint32_t /*usage*/) override { return kMaxBits; }
  Kind GetKind() override { return Kind::kAsymmetric; }
  BaseString GetName() override { return L"RSA"; }

  std::vector<ExportType> GetExportTypes() override {
    using enum ExportType;
    return {kRsaAttributes, kRsaPublicAttributes, kRsaPkcs8, kRsaX509};
  }

  std::vector<SignatureType> GetSignatureTypes() override {
    using enum SignatureType;
    return {kSha1, kBareSha1, kMd5, kBareMd5, kBareSha1Md5};
  }

  void Generate(std::uint32_t bits, FacePtr<Key>& public_key, FacePtr<Key>& private_key,
                std::uint32_t usage) override {
    if (bits > kMaxBits) throw Error::WithInternalLayer("encrypt-rsa-generate-toolong", kTag);
    // Both results are assigned after the whole pair exists, so a failure leaves the caller's
    // pointers as they were. Errors thrown inside, such as that of Validate, pass through with
    // their own code.
    std::tie(public_key, private_key) = CreateWithLibrary("encrypt-rsa-generate", kTag, [&] {
      const std::unique_ptr<Generator> generator = MakeStrongGenerator();
      PrivateKey pair;
      pair.Initialize(*generator, bits);
      // A private key's check includes that of its public part.
      Validate(pair, *generator, "encrypt-rsa-generate-valid");
      // The reference selects the MakeKey overload for public keys, which copies the public part
      // alone. Passing `pair` itself would make two private keys.
      const PublicKey& public_part = pair;
      return std::pair(MakeKey(public_part, bits, usage), MakeKey(pair, bits, usage));
    });
  }

  FacePtr<Key> Import(ExportType type, const Binary& data, std::uint32_t usage) override {
    const auto accept = [&](const auto& key) {
      // The temporary generator lives until the end of this statement, thus throughout the check.
      // Decode has already limited the modulus to kMaxBits, which bounds the time the check takes.
      Validate(key, *MakeStrongGenerator(), "encrypt-rsa-create-valid");
      // The size comes from the modulus, not from its encoded length: a modulus of 1023 bits fills
      // 128 bytes but is reported as 1023.
      return MakeKey(key, key.GetModulus().BitCount(), usage);
    };
    return CreateWithLibrary("encrypt-rsa-create", kTag,
                             [&] { return std::visit(accept, Decode(type, data)); });
  }
};

}  // namespace
}  // namespace Rsa

FacePtr<BaseFace> MakeRsaFactory() { return Object::MakeFactory<Rsa::RSAKeyFactoryImpl>(); }

}  // namespace Encryption
