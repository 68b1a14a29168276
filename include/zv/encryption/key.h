#pragma once

// Whatever fails inside the crypto library is thrown as "encrypt-cryptopp(%s)", with its message.

#include <cstdint>

#include "zv/encryption/hash.h"
#include "zv/io/stream.h"

namespace Encryption {

enum class ExportType : std::uint32_t {
  /// The key's bytes.
  kBlowfish = 0x100100,
  /// An exported `MemoryProperties` bag with all numbers that the key has.
  kRsaAttributes = 0x200200,
  /// The same with the modulus and the public exponent only.
  kRsaPublicAttributes = 0x200201,
  /// A private key as PKCS #8 PrivateKeyInfo, in DER.
  kRsaPkcs8 = 0x200300,
  /// A public key as X.509 SubjectPublicKeyInfo, in DER.
  kRsaX509 = 0x200400,
  /// The key's bytes.
  kAes = 0x300100,
};

/// What a PKCS #1 v1.5 signature holds. The bare types leave out the DigestInfo.
enum class SignatureType : std::uint32_t {
  kMd5,
  kBareMd5,
  kSha1,
  kBareSha1,
  /// The SHA-1 digest followed by the MD5 digest.
  kBareSha1Md5,
};

/// A key that never changes, for any thread. Its streams are for one thread at a time, do not keep
/// it alive, and after a failure throw that failure again.
///
/// Secret keys pad by PKCS #7 and run ECB when `initial_vector` is empty, else CBC. A Blowfish
/// vector has 8 bytes. An AES vector is as long as the key, and its first 16 bytes count; one of 7
/// bytes is filled up with zeros. Any other length throws "INIT_VEC_INV_LEN(%d)".
///
/// RSA keys ignore the vector. Their message is one PKCS #1 v1.5 block, so at least 11 bytes
/// shorter than the modulus; a longer one fails at `Terminate`.
struct Key : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Encryption::Key";

  enum class Kind : std::uint32_t { kSecret, kPublic, kPrivate };

  /// A sink for one message, which is incomplete without `Terminate`. After that, `Write` throws
  /// "encrypt-sink-write" and `Terminate` "encrypt-sink-terminate". A null target throws
  /// "encrypt-sink-create", a private key "encrypt-rsa-priv-notsupp".
  virtual FacePtr<Io::FilteringSink> CreateEncryptSink(const FacePtr<Io::Sink>& target,
                                                       const Binary& initial_vector) = 0;
  /// Takes all of `source` as one ciphertext; the last `Read` throws when its length or padding is
  /// wrong. A null source throws "encrypt-source-create", a public key "encrypt-rsa-pub-notsupp".
  virtual FacePtr<Io::FilteringSource> CreateDecryptSource(const FacePtr<Io::Source>& source,
                                                           const Binary& initial_vector) = 0;
  /// In bits.
  virtual std::uint32_t GetSize() = 0;
  /// The class of the key's factory.
  virtual BaseString GetClassId() = 0;
  virtual Kind GetKind() = 0;
  /// The number that the key was generated or imported with. It means nothing to the library.
  virtual std::uint32_t GetUsage() = 0;
};

/// A face of every key.
struct Exportable : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Encryption::Exportable";

  /// The result is not encrypted. A type that does not fit the key throws "UNSUPP_EXPORT-TYPE(%d)",
  /// "encrypt-rsa-pub-notsuppexp" or "encrypt-rsa-priv-notsuppexp".
  virtual Binary Export(ExportType type) = 0;
};

/// Checks a signature over the one message that is written into it, from any thread. Once it has
/// been terminated, it throws "encrypt-rsa-verify-write" and "encrypt-rsa-verify-terminate".
struct Verifier : Io::Sink {
  using Base = Io::Sink;
  static constexpr wchar_t kId[] = L"IID_Encryption::Verifier";

  /// Whether the signature is right. Throws "encrypt-rsa-verify-get" before `Terminate`.
  virtual bool Get() = 0;
};

/// An RSA key. Its signatures are deterministic and as long as the modulus; bytes of any other
/// length are a wrong signature.
///
/// Signing with a public key throws "sign-rsa-pub-notsupp". An unknown type throws
/// "encrypt-rsa-privkey-unsuppsign" or "encrypt-rsa-privkey-unsuppverify", and a digest whose
/// length is not the type's "encrypt-rsa-privkey-badhashlength".
struct SignableKey : Key {
  using Base = Key;
  static constexpr wchar_t kId[] = L"IID_Encryption::SignableKey";

  /// A `Hash` whose digest is the signature, and whose errors begin with "encrypt-rsa-sign-".
  virtual FacePtr<Hash> CreateSigner(SignatureType type) = 0;
  /// Here a public key answers an unknown type with "encrypt-rsa-pubkey-unsuppverify".
  virtual FacePtr<Verifier> CreateVerifier(SignatureType type, const Binary& signature) = 0;
  /// What a signer gives for the message that has this digest.
  virtual Binary SignHash(SignatureType type, const Binary& digest) = 0;
  /// What a verifier answers for the message that has this digest.
  virtual bool VerifyHash(SignatureType type, const Binary& digest, const Binary& signature) = 0;
};

}  // namespace Encryption
