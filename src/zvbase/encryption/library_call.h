#pragma once

// The boundary to Crypto++: none of its exceptions gets past these functions.

namespace Encryption {

/// Inside a handler: throws Crypto++'s exception as "encrypt-cryptopp(%s)", a failed allocation as
/// an `Error` (with `no_memory_code`, if there is one), and anything else unchanged.
[[noreturn]] void RethrowAsError(const char* tag, const char* no_memory_code);

/// Runs `create`, which fails with the text code `no_memory_code` when its objects cannot be made.
template <class Create>
auto CreateWithLibrary(const char* no_memory_code, const char* tag, const Create& create) {
  try {
    return create();
  } catch (...) {
    RethrowAsError(tag, no_memory_code);
  }
}

template <class Action>
auto CallLibrary(const char* tag, const Action& action) {
  return CreateWithLibrary(nullptr, tag, action);
}

}  // namespace Encryption
