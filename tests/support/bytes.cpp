#include "support/bytes.h"

#include <algorithm>
#include <random>

namespace test {

Binary Hex(std::string_view digits) {
  std::string packed(digits);
  std::erase(packed, ' ');
  Binary bytes;
  for (std::size_t i = 0; i < packed.size(); i += 2) {
    *bytes.Extend(1) = static_cast<std::uint8_t>(std::stoul(packed.substr(i, 2), nullptr, 16));
  }
  return bytes;
}

std::string ToHex(const Binary& bytes) {
  constexpr char kDigits[] = "0123456789abcdef";
  std::string digits;
  for (const std::uint8_t byte : bytes) digits += {kDigits[byte / 16], kDigits[byte % 16]};
  return digits;
}

Binary Noise(std::size_t size, std::uint32_t seed) {
  Binary bytes;
  std::generate_n(bytes.CtorPrepareWriting(size), size, std::mt19937(seed));
  return bytes;
}

}  // namespace test
