#pragma once

#include <cstdint>
#include <string>

#include "zv/runtime/base_string.h"

namespace test {

/// Loads zvbase.dll, then starts the program as a module, so that its own classes come first.
/// Also stops the standard streams from translating line ends.
void StartHost();

/// How many objects and `Error`s each module has alive.
struct LiveObjects {
  static LiveObjects Count();

  bool operator==(const LiveObjects&) const = default;

  std::uint32_t zvbase = 0;
  std::uint32_t infzv2 = 0;
  std::uint32_t program = 0;
};

std::string ToUtf8(const BaseString& text);

/// Inside a handler: describes the exception on standard error.
void PrintCurrentException();

}  // namespace test
