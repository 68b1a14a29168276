#pragma once

// Feeds damaged input to the readers of outside bytes. A mutation depends only on the valid inputs
// and on its index, which every failure, crash and hang reports. Two environment variables:
//
//   ZVBASE_MUTATION_INDEX=n   runs only that mutation of each reader
//   ZVBASE_MUTATION_SCALE=n   runs n times as many

#include <functional>
#include <string>
#include <vector>

#include "support/test.h"

namespace test {

using Inputs = std::vector<Binary>;

/// Gives `read` the `valid` inputs, which it must accept, and then `count` mutations of them. Each
/// must return or throw an `Error`, promptly and in bounded memory, and both must happen.
void ExpectSturdy(const std::string& reader, const Inputs& valid, std::uint32_t count,
                  const std::function<void(const Binary&)>& read);

/// `RunOnThread` for a reader's peer. An `Error` of its own fails the input that is being read.
Mt::ScopedThread RunPeer(const std::function<void()>& peer);

/// For a reader that tells of bad input by something other than an exception.
inline Error Refused() { return Error::WithLayer(ErrorCode::kMalformed); }

}  // namespace test
