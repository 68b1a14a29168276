// The driver notices each way in which a reader can fail, and says which input it was.

#include "mutator.h"

#include <cstdlib>
#include <stdexcept>

#include "support/child_process.h"

namespace test {
namespace {

CHILD_PROGRAM(FaultyReader) {
  const BaseString& fault = arguments.at(0);
  // Outside a test, GoogleTest prints each failure as it happens.
  int count = 1;
  char name[] = "child";
  char* names[] = {name, nullptr};
  testing::InitGoogleTest(&count, names);

  int calls = 0;
  ExpectSturdy("faulty", {Bytes("valid")}, 20, [&](const Binary&) {
    if (++calls != 9) return;
    if (fault == L"trap") RunOnThread([] { __builtin_trap(); })->Join();
    if (fault == L"abort") std::abort();
    if (fault == L"throw") throw std::length_error("no Error");
    if (fault == L"allocate") Binary().CtorPrepareWriting(256 << 20);
  });
  return 0;
}

TEST(Mutator, ReportsFaultyReaders) {
  const struct {
    const wchar_t* fault;
    const char* report;
  } cases[] = {
      {L"trap", "faulty, mutation 7 crashed"},
      {L"abort", "faulty, mutation 7 aborted"},
      {L"throw", "faulty, mutation 7: "},
      {L"allocate", "too much memory"},
      {L"accept all", "faulty gave only one kind of answer"},
  };
  for (const auto& [fault, report] : cases) {
    const std::string output = ChildProcess::Start("FaultyReader", {fault}).ReadToEnd();
    EXPECT_NE(output.find(report), std::string::npos) << report << " is not in: " << output;
  }
}

}  // namespace
}  // namespace test
