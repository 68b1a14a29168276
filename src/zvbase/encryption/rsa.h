#pragma once

// What the files on RSA share. Their functions throw `Error`s and Crypto++'s exceptions; the keys
// and their factory turn the latter into the former.

#include <cryptopp/rsa.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "random_sources.h"
#include "zv/runtime/critical_section.h"

namespace Encryption::Rsa {

using PublicKey = CryptoPP::RSAFunction;
using PrivateKey = CryptoPP::InvertibleRSAFunction;

inline constexpr char kTag[] = "rsa";
inline constexpr std::uint32_t kMaxBits = 2048;

/// The lock of a key, which its signing sinks share, since they may outlive it.
class KeyLock {
 public:
  CriticalSection mutex;  // Guards the key and the generator.

  /// For the blinding of signatures. Under `mutex`. Throws Crypto++'s exceptions.
  Generator& SigningGenerator() {
    // Kept, since making and seeding one takes longer than a signature.
    if (!generator_) generator_ = MakeStrongGenerator();
    return *generator_;
  }

 private:
  std::unique_ptr<Generator> generator_;
};

/// Whether the bytes can be a ciphertext or a signature: as long as the modulus, and below it.
inline bool FitsModulus(const PublicKey& key, const std::uint8_t* bytes, std::size_t size) {
  return size == key.GetModulus().ByteCount() && CryptoPP::Integer(bytes, size) < key.GetModulus();
}

}  // namespace Encryption::Rsa
