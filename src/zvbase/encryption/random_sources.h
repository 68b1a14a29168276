#pragma once

#include <cryptopp/cryptlib.h>

#include <cstddef>
#include <memory>

#include "zv/runtime/binary.h"

namespace Encryption {

using Generator = CryptoPP::RandomNumberGenerator;

/// ANSI X9.17 over triple DES, seeded by Windows. Throws Crypto++'s exceptions.
std::unique_ptr<Generator> MakeStrongGenerator();

/// Throws Crypto++'s exceptions.
Binary DrawBytes(Generator& generator, std::size_t count);

}  // namespace Encryption
