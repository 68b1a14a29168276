#include "rsa_signatures.h"

#include <iterator>
#include <memory>

#include "accumulating_sink.h"
#include "signature_hashes.h"

namespace Encryption::Rsa {
namespace {

using CryptoPP::PK_MessageAccumulator;
using CryptoPP::PK_Signer;
using CryptoPP::PK_Verifier;

constexpr char kUnsupportedSign[] = "encrypt-rsa-privkey-unsuppsign";
constexpr Refusals kSignerRefusals = {"encrypt-rsa-sign-write", "encrypt-rsa-sign-terminate",
                                      "encrypt-rsa-sign-get", kTag};
constexpr Refusals kVerifierRefusals = {"encrypt-rsa-verify-write", "encrypt-rsa-verify-terminate",
                                        "encrypt-rsa-verify-get", kTag};

/// PKCS #1 v1.5 signatures with one hash class.
struct Scheme {
  template <class Digest>
  static constexpr Scheme With() {
    using Signatures = CryptoPP::RSASS<CryptoPP::PKCS1v15, Digest>;
    return {[](const PrivateKey& key) -> std::unique_ptr<PK_Signer> {
              return std::make_unique<typename Signatures::Signer>(key);
            },
            [](const PublicKey& key) -> std::unique_ptr<PK_Verifier> {
              return std::make_unique<typename Signatures::Verifier>(key);
            }};
  }

  std::unique_ptr<PK_Signer> (*make_signer)(const PrivateKey&);
  std::unique_ptr<PK_Verifier> (*make_verifier)(const PublicKey&);
};

struct TypeInfo {
  template <class Digest>
  static constexpr TypeInfo With() {
    return {Digest::DIGESTSIZE, Scheme::With<Digest>(), Scheme::With<DummyHash<Digest>>()};
  }

  std::uint32_t digest_size;
  Scheme over_message;
  Scheme over_digest;
};

/// In the order of `SignatureType`.
constexpr TypeInfo kTypes[] = {
    TypeInfo::With<CryptoPP::Weak::MD5>(),
    TypeInfo::With<NoDecoration<CryptoPP::Weak::MD5>>(),
    TypeInfo::With<CryptoPP::SHA1>(),
    TypeInfo::With<NoDecoration<CryptoPP::SHA1>>(),
    TypeInfo::With<NoDecoration<ConcatenedHash>>(),
};

const TypeInfo& FindType(SignatureType type, const char* unsupported) {
  const auto index = static_cast<std::size_t>(type);
  if (index >= std::size(kTypes)) throw Error::WithInternalLayer(unsupported, kTag);
  return kTypes[index];
}

const Scheme& FindSchemeFor(const Binary& digest, SignatureType type, const char* unsupported) {
  const TypeInfo& info = FindType(type, unsupported);
  if (digest.size() != info.digest_size) {
    throw Error::WithInternalLayer("encrypt-rsa-privkey-badhashlength", kTag);
  }
  return info.over_digest;
}

class RSASignHashImpl : public AccumulatingSink<Hash, Binary, PK_MessageAccumulator> {
 public:
  RSASignHashImpl(std::unique_ptr<PK_Signer> signer, std::shared_ptr<KeyLock> key_lock)
      : AccumulatingSink(kSignerRefusals,
                         std::unique_ptr<PK_MessageAccumulator>(
                             signer->NewSignatureAccumulator(CryptoPP::NullRNG()))),
        signer_(std::move(signer)),
        key_lock_(std::move(key_lock)) {}

 private:
  Binary Finish(PK_MessageAccumulator& message) override {
    Binary signature;
    const std::lock_guard lock(key_lock_->mutex);
    // The generator only blinds the arithmetic; the signature does not depend on it.
    signer_->SignAndRestart(key_lock_->SigningGenerator(), message,
                            signature.CtorPrepareWriting(signer_->SignatureLength()));
    return signature;
  }

  const std::unique_ptr<PK_Signer> signer_;
  const std::shared_ptr<KeyLock> key_lock_;
};

class RSAVerifierImpl : public AccumulatingSink<Verifier, bool, PK_MessageAccumulator> {
 public:
  RSAVerifierImpl(std::unique_ptr<PK_Verifier> verifier, const Binary& signature)
      : AccumulatingSink(kVerifierRefusals, Begin(*verifier, signature)),
        verifier_(std::move(verifier)) {}

 private:
  static std::unique_ptr<PK_MessageAccumulator> Begin(const PK_Verifier& verifier,
                                                      const Binary& signature) {
    std::unique_ptr<PK_MessageAccumulator> message(verifier.NewVerificationAccumulator());
    verifier.InputSignature(*message, signature.data(), signature.size());
    return message;
  }

  bool Finish(PK_MessageAccumulator& message) override {
    return verifier_->VerifyAndRestart(message);
  }

  const std::unique_ptr<PK_Verifier> verifier_;
};

FacePtr<Hash> BeginSigning(const Scheme& scheme, const PrivateKey& key,
                           const std::shared_ptr<KeyLock>& lock) {
  return CreateWithLibrary("encrypt-rsa-sign-create", kTag,
                           [&] { return Make<RSASignHashImpl>(scheme.make_signer(key), lock); });
}

FacePtr<Verifier> BeginVerifying(const Scheme& scheme, const PublicKey& key,
                                 const Binary& signature) {
  // Crypto++ accepts any number that is congruent to the signature, in any length. What does not
  // fit is replaced by zero, which signs nothing.
  constexpr std::uint8_t kZero[] = {0};
  const bool fits = FitsModulus(key, signature.data(), signature.size());
  return CreateWithLibrary("encrypt-rsa-verify-create", kTag, [&] {
    return Make<RSAVerifierImpl>(scheme.make_verifier(key), fits ? signature : Binary(kZero));
  });
}

template <class Sink>
auto ResultOver(const Binary& digest, const FacePtr<Sink>& sink) {
  sink->Write(digest);
  sink->Terminate();
  return sink->Get();
}

}  // namespace

FacePtr<Hash> MakeSigner(const PrivateKey& key, const std::shared_ptr<KeyLock>& lock,
                         SignatureType type) {
  return BeginSigning(FindType(type, kUnsupportedSign).over_message, key, lock);
}

FacePtr<Verifier> MakeVerifier(const PublicKey& key, SignatureType type, const Binary& signature,
                               const char* unsupported) {
  return BeginVerifying(FindType(type, unsupported).over_message, key, signature);
}

Binary SignDigest(const PrivateKey& key, const std::shared_ptr<KeyLock>& lock, SignatureType type,
                  const Binary& digest) {
  const Scheme& scheme = FindSchemeFor(digest, type, kUnsupportedSign);
  return ResultOver(digest, BeginSigning(scheme, key, lock));
}

bool VerifyDigest(const PublicKey& key, SignatureType type, const Binary& digest,
                  const Binary& signature) {
  const Scheme& scheme = FindSchemeFor(digest, type, kUnsupportedVerify);
  return ResultOver(digest, BeginVerifying(scheme, key, signature));
}

}  // namespace Encryption::Rsa
