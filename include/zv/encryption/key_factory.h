#pragma once

#include <cstdint>
#include <vector>

#include "zv/encryption/key.h"

namespace Encryption {

/// A `SymFactory` for keys of 1 to 56 bytes; other sizes throw "bf-keysize-restrict(%d)".
inline constexpr wchar_t kBlowfishClassId[] = L"CID_Encryption::Blowfish";
/// A `SymFactory` for keys of 7, 16, 24 or 32 bytes; other sizes throw "INVALID_KEY_SIZE(%d)", and
/// 257 to 263 bits "aes-keysize-restrict(%d)". A key of 7 bytes is filled up with zeros to 32.
inline constexpr wchar_t kAesClassId[] = L"CID_Encryption::AES";
/// An `AsymFactory` for keys of up to 2048 bits, each of them a `SignableKey`.
inline constexpr wchar_t kRsaClassId[] = L"CID_Encryption::RSA";

/// Describes an algorithm, to any thread. No answer depends on `usage`.
struct KeyFactory : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Encryption::KeyFactory";

  enum class Kind : std::uint32_t { kSymmetric, kAsymmetric };

  /// The sizes to offer a user, in bits, the largest first. Others may be accepted too.
  virtual std::vector<std::uint32_t> GetKeySizes(std::uint32_t usage) = 0;
  /// In bits.
  virtual std::uint32_t GetMaxKeySize(std::uint32_t usage) = 0;
  virtual Kind GetKind() = 0;
  /// "Blowfish", "AES" or "RSA".
  virtual BaseString GetName() = 0;
  virtual std::vector<ExportType> GetExportTypes() = 0;
  /// Empty when the keys cannot sign.
  virtual std::vector<SignatureType> GetSignatureTypes() = 0;
};

struct SymFactory : KeyFactory {
  using Base = KeyFactory;
  static constexpr wchar_t kId[] = L"IID_Encryption::SymFactory";

  /// A secret key of `bits` / 8 random bytes, whose size is 8 bits for each of them.
  virtual FacePtr<Key> Generate(std::uint32_t bits, std::uint32_t usage) = 0;
};

struct AsymFactory : KeyFactory {
  using Base = KeyFactory;
  static constexpr wchar_t kId[] = L"IID_Encryption::AsymFactory";

  /// A validated pair with the public exponent 17; a failure leaves both pointers alone. Throws
  /// "encrypt-rsa-generate-toolong", and for tiny sizes perhaps "encrypt-rsa-generate-valid".
  virtual void Generate(std::uint32_t bits, FacePtr<Key>& public_key, FacePtr<Key>& private_key,
                        std::uint32_t usage) = 0;
};

/// A face of every key factory.
struct KeyImporter : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Encryption::KeyImporter";

  /// Undoes `Exportable::Export`; `data` need not be trusted. Another algorithm's type throws
  /// "UNSUPP_EXPORT-TYPE(%d)" or "encrypt-rsa-create-unsupptype".
  ///
  /// An RSA key that is too large throws "rsa-restrict-privkey(%d)" or, as a private attribute set,
  /// "encrypt-rsa-create-toolong"; one whose numbers do not fit each other throws
  /// "encrypt-rsa-create-valid", and a set of no known kind "encrypt-rsa-create-badcontent". A
  /// private set may consist of the modulus and the two exponents alone.
  virtual FacePtr<Key> Import(ExportType type, const Binary& data, std::uint32_t usage) = 0;
};

}  // namespace Encryption
