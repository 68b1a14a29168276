#pragma once

#include <cstdint>
#include <optional>

#include "zv/framework/blocker.h"

namespace Io::Net {

/// The moment from which operations fail with `ERROR_TIMEOUT`.
class Deadline {
 public:
  /// One that never passes.
  Deadline() = default;
  static Deadline After(std::uint32_t milliseconds);

  /// Throws once it has passed.
  void Check() const;
  /// Until it passes, at most 0xFFFFFFFF. Throws once it has passed.
  std::uint32_t MillisecondsLeft() const;
  /// Waits for `blocker`, and throws when the deadline passes first.
  void WaitFor(const FacePtr<Mt::Blocker>& blocker) const;

 private:
  std::optional<std::uint64_t> tick_;
};

}  // namespace Io::Net
