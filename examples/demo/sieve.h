#pragma once

// Step 1: the interfaces. Nothing in them knows about other processes.

#include <cstdint>

#include "zv/runtime/face_ptr.h"

namespace Demo {

struct Listener : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Demo::Listener";

  virtual void OnPrime(std::uint32_t prime) = 0;
};

struct Sieve : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Demo::Sieve";
  static constexpr wchar_t kClassId[] = L"CID_Demo::Sieve";

  /// Tells `listener` of each prime below `limit`, and returns how many there are.
  virtual std::uint32_t FindPrimes(std::uint16_t limit, const FacePtr<Listener>& listener) = 0;
  /// The process in which the object lives.
  virtual std::uint32_t GetProcessId() = 0;
};

}  // namespace Demo
