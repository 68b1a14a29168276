#pragma once

#include <cstdint>

#include "zv/io/stream.h"

namespace Encryption {

/// A `RandomFactory` whose sources are randomness pools.
inline constexpr wchar_t kRandomClassId[] = L"CID_Encryption::RandomFactory";
/// A `RandomFactory` whose sources are ANSI X9.17 generators over triple DES.
inline constexpr wchar_t kStrongRandomClassId[] = L"CID_Encryption::StrongRandomFactory";

/// Makes endless sources, for any thread, whose every `Read` gives `block_size` random bytes.
struct RandomFactory : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Encryption::RandomFactory";

  /// Mixes `seed` with the clock and nothing else: the bytes cannot be repeated, yet are hardly
  /// more secret than the seed. The strong factory throws "RNG_SEED_NOT_SUPP".
  virtual FacePtr<Io::Source> CreateSeeded(const Binary& seed, std::uint32_t block_size) = 0;
  /// Seeded by Windows. Throws "encrypt-cryptopp(%s)" when its generator fails.
  virtual FacePtr<Io::Source> Create(std::uint32_t block_size) = 0;
};

}  // namespace Encryption
