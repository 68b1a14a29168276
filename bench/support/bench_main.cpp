/*
 * Runs the comparisons of a benchmark program and prints their medians. The same executable also
 * serves as its own child processes, so `main` first looks for a child program to run and only
 * otherwise calls `bench::Run`. An exception, including one from `Require`, ends the program with
 * a failure code.
 */
#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include "support/bench.h"
#include "support/child_process.h"
#include "support/host.h"

namespace bench {
namespace {

constexpr int kRepeats = 11;
using Samples = std::array<double, kRepeats>;

double SecondsOf(const std::function<void()>& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double Median(Samples samples) {
  std::sort(samples.begin(), samples.end());
  // The sixth of 11 sorted samples, so a few slow outliers don't count.
  return samples[kRepeats / 2];
}

}  // namespace

void Compare(const char* name, Unit unit, int operations, const std::function<void()>& ours,
             const std::function<void()>& baseline) {
  // Once each without the clock, for what only the first call does.
  ours();
  baseline();
  Samples our_seconds;
  Samples baseline_seconds;
  // Taking turns lets a change in the machine's load affect both sides.
  for (int repeat = 0; repeat < kRepeats; ++repeat) {
    our_seconds[repeat] = SecondsOf(ours);
    baseline_seconds[repeat] = SecondsOf(baseline);
  }
  // For example, a median of 0.015 s over 300 operations gives 0.015 * 1e6 / 300 = 50 us.
  const double our_time = Median(our_seconds) * unit.per_second / operations;
  const double baseline_time = Median(baseline_seconds) * unit.per_second / operations;
  std::printf("%s\t%.3f\t%.3f\t%s\t%.3f\n", name, our_time, baseline_time, unit.name,
              our_time / baseline_time);
  std::fflush(stdout);
}

void Require(bool condition) {
  if (!condition) throw std::runtime_error("a measured operation gave a wrong result");
}

}  // namespace bench

int main() {
  try {
    test::StartHost();
    if (const std::optional<int> code = test::RunChildProgram()) return *code;
    bench::Run();
    return EXIT_SUCCESS;
  } catch (...) {
    test::PrintCurrentException();
    return EXIT_FAILURE;
  }
}
