#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "zv/runtime/binary.h"

namespace test {

inline Binary Bytes(std::string_view text) { return {text.data(), text.size()}; }
inline std::string Text(const Binary& bytes) { return {bytes.begin(), bytes.end()}; }

/// From pairs of hexadecimal digits, which blanks may separate.
Binary Hex(std::string_view digits);
std::string ToHex(const Binary& bytes);

/// Bytes without a pattern, the same for the same seed.
Binary Noise(std::size_t size, std::uint32_t seed = 1);

}  // namespace test
