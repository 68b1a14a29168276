#pragma once

#include <memory>

#include "rsa.h"
#include "zv/encryption/key.h"

namespace Encryption::Rsa {

// The operations of `SignableKey`. Signers and verifiers have a copy of the key; signers share its
// lock, and take it to sign.

FacePtr<Hash> MakeSigner(const PrivateKey& key, const std::shared_ptr<KeyLock>& lock,
                         SignatureType type);
/// An unknown type throws the text code `unsupported`.
FacePtr<Verifier> MakeVerifier(const PublicKey& key, SignatureType type, const Binary& signature,
                               const char* unsupported);
Binary SignDigest(const PrivateKey& key, const std::shared_ptr<KeyLock>& lock, SignatureType type,
                  const Binary& digest);
bool VerifyDigest(const PublicKey& key, SignatureType type, const Binary& digest,
                  const Binary& signature);

/// The text code for an unknown type, except from a public key's `CreateVerifier`.
inline constexpr char kUnsupportedVerify[] = "encrypt-rsa-privkey-unsuppverify";

}  // namespace Encryption::Rsa
