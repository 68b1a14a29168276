#pragma once

#include "zv/io/stream.h"

namespace Encryption {

// The classes of `Hash`. Only SHA-256 is fit for new designs.
inline constexpr wchar_t kMd2ClassId[] = L"CID_Encryption::MD2Hash";
inline constexpr wchar_t kMd4ClassId[] = L"CID_Encryption::MD4Hash";
inline constexpr wchar_t kMd5ClassId[] = L"CID_Encryption::MD5Hash";
inline constexpr wchar_t kSha1ClassId[] = L"CID_Encryption::SHA1Hash";
inline constexpr wchar_t kSha256ClassId[] = L"CID_Encryption::SHA256Hash";

/// A `MacFactory` for HMAC-SHA1 (RFC 2104).
inline constexpr wchar_t kHmacSha1ClassId[] = L"CID_Encryption::HMAC_SHA1_Factory";
/// A `MacFactory` for HOTP (RFC 4226). The message is the counter, as 8 big-endian bytes; the
/// digest is the 31-bit value in 4 big-endian bytes, from which the caller makes the digits.
inline constexpr wchar_t kHotpClassId[] = L"CID_Encryption::HOTP_Factory";

/// The digest of the one message that is written into it, from any thread. Once it has been
/// terminated, `Write` throws "encrypt-hash-write" and `Terminate` "encrypt-hash-terminate".
struct Hash : Io::Sink {
  using Base = Io::Sink;
  static constexpr wchar_t kId[] = L"IID_Encryption::Hash";

  /// Throws "encrypt-hash-get" before `Terminate`.
  virtual Binary Get() = 0;
};

/// Makes keyed digests.
struct MacFactory : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Encryption::MacFactory";

  /// The key may have any length, and may be empty.
  virtual FacePtr<Hash> Create(const Binary& key) = 0;
};

}  // namespace Encryption
