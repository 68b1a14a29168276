#pragma once

#include <cstdint>

#include "zv/runtime/base_face.h"
#include "zv/runtime/binary.h"

namespace Encryption {

/// Turns passwords into key bytes by iterated MD5, over a salt that is chosen when the library is
/// built. It serves keys that already exist; new designs take `DerivePbkdf2KeyFactory`.
struct DeriveKeyFactory : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Encryption::DeriveKeyFactory";
  static constexpr wchar_t kClassId[] = L"CID_Encryption::Derive";

  /// `bits` is rounded up to whole bytes. A shorter key is the start of a longer one.
  virtual Binary Derive(std::uint32_t bits, const Binary& password) = 0;
};

/// Turns passwords into key bytes by PBKDF2 with HMAC-SHA1 (RFC 2898).
struct DerivePbkdf2KeyFactory : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Encryption::DerivePbkdf2KeyFactory";
  static constexpr wchar_t kClassId[] = L"CID_Encryption::DerivePbkdf2";

  /// `bits` is rounded down to whole bytes. An iteration count of 0 counts as 1.
  virtual Binary Derive(std::uint32_t bits, const Binary& password, const Binary& salt,
                        std::uint32_t iterations) = 0;
};

}  // namespace Encryption
