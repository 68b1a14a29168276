#include <windows.h>
// After <windows.h>, which it needs and does not include.
#include <psapi.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "support/child_process.h"
#include "support/process_threads.h"
#include "support/test.h"

std::ostream& operator<<(std::ostream& out, const BaseString& text) {
  return out << '"' << test::ToUtf8(text) << '"';
}

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.Format(); }

void PrintTo(const Binary& bytes, std::ostream* out) {
  constexpr std::size_t kShown = 256;
  *out << bytes.size() << " bytes: " << test::ToHex(bytes.Slice(0, kShown));
}

namespace test {
namespace {

/// How long the threads that a test has ended may take to let go of their last objects.
constexpr std::uint32_t kSettleMilliseconds = 20'000;

LiveObjects g_kept;

Error::Layer FirstLayerOf(const std::function<void()>& action) {
  const Error error = ErrorOf(action);
  return error.empty() ? Error::Layer() : error.layers().front();
}

bool IsProcessClean() {
  if (!Eventually([] { return LiveObjects::Count() == g_kept; }, kSettleMilliseconds)) {
    std::cerr << "Objects left alive: " << LiveObjects::Count() << ", not " << g_kept << '\n';
    return false;
  }
  // Wine's check takes a heap that another thread is changing just then for a damaged one.
  bool is_whole = true;
  WithOtherThreadsStopped([&] {
    for (HANDLE heap : ProgramHeaps()) is_whole = is_whole && HeapValidate(heap, 0, nullptr);
  });
  if (!is_whole) std::cerr << "The heap is damaged\n";
  return is_whole;
}

int RunTests(int argc, char** argv) {
  // GoogleTest cannot describe an `Error`, so they are left to `RunOnThread`.
  GTEST_FLAG_SET(catch_exceptions, false);
  testing::InitGoogleTest(&argc, argv);

  Mt::CurrentThread::Get()->GetThread();  // This thread's own object lives on.
  g_kept = LiveObjects::Count();
  int result = EXIT_FAILURE;
  RunOnThread([&] {
    try {
      result = RUN_ALL_TESTS();
    } catch (...) {
      PrintCurrentException();
    }
  })->Join();
  // The test's thread, and GoogleTest's watcher of it, are ending just now.
  StopOtherThreadsAtExit();
  return result == EXIT_SUCCESS && IsProcessClean() ? EXIT_SUCCESS : EXIT_FAILURE;
}

}  // namespace

std::ostream& operator<<(std::ostream& out, const LiveObjects& objects) {
  return out << "{zvbase " << objects.zvbase << ", infzv2 " << objects.infzv2 << ", program "
             << objects.program << '}';
}

Error ErrorOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const Error& error) {
    return error;
  }
  return {};
}

BaseString TextCodeOf(const std::function<void()>& action) { return ErrorOf(action).GetTextCode(); }

std::uint32_t CodeOf(const std::function<void()>& action) { return FirstLayerOf(action).code; }

BaseString TagOf(const std::function<void()>& action) { return FirstLayerOf(action).tag; }

std::size_t PeakCommittedBytes() {
  PROCESS_MEMORY_COUNTERS counters{};
  EXPECT_TRUE(GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)));
  return std::max(counters.PeakPagefileUsage, counters.PeakWorkingSetSize);
}

double ProcessorSeconds() {
  FILETIME unused, kernel, user;
  GetProcessTimes(GetCurrentProcess(), &unused, &unused, &kernel, &user);
  const auto ticks = [](FILETIME time) {
    return time.dwHighDateTime * 0x1p32 + time.dwLowDateTime;
  };
  return (ticks(kernel) + ticks(user)) / 1e7;
}

void KeepForProcess(const std::function<void()>& action) {
  const LiveObjects before = LiveObjects::Count();
  action();
  const LiveObjects after = LiveObjects::Count();
  g_kept.zvbase += after.zvbase - before.zvbase;
  g_kept.infzv2 += after.infzv2 - before.infzv2;
  g_kept.program += after.program - before.program;
}

}  // namespace test

int main(int argc, char** argv) {
  try {
    test::StartHost();
    if (const std::optional<int> code = test::RunChildProgram()) return *code;
    return test::RunTests(argc, argv);
  } catch (...) {
    test::PrintCurrentException();
    return EXIT_FAILURE;
  }
}
