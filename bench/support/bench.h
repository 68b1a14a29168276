#pragma once

#include <functional>

namespace bench {

struct Unit {
  const char* name;
  double per_second;
};

inline constexpr Unit kMilliseconds = {"ms", 1e3};
inline constexpr Unit kMicroseconds = {"us", 1e6};

/// Times the two in turns and prints one line with their medians. Each call of either does
/// `operations` operations, and the times shown are for one.
void Compare(const char* name, Unit unit, int operations, const std::function<void()>& ours,
             const std::function<void()>& baseline);

/// Throws when a measured operation gave a wrong result, whose time would mean nothing.
void Require(bool condition);

/// Makes the area's comparisons. Each benchmark program defines it.
void Run();

}  // namespace bench
