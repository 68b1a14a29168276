// Every other test trusts the test program to notice leaks and heap damage.

#include <cstdlib>
#include <tuple>

#include "support/child_process.h"
#include "support/test.h"
#include "zv/io/memory.h"

namespace test {
namespace {

/// Makes the mistake that the environment names, and otherwise none.
TEST(Harness, PassesWithoutAMistake) {
  const char* const variable = std::getenv("ZV_TEST_MISTAKE");
  const std::string mistake = variable ? variable : "";
  if (mistake == "leak") {
    std::ignore = Object::CreateObject<Io::File>(Io::Memory::kFileClassId).Detach();
  } else if (mistake == "overrun") {
    static char* volatile block = static_cast<char*>(std::malloc(24));
    block[24] = 1;
  } else if (mistake == "throw") {
    throw Error::WithLayer(ErrorCode::kMalformed);
  }
}

TEST(Harness, FailsATestThatMakesAMistake) {
  std::vector<ChildProcess> runs;
  for (const char* mistake : {"none", "leak", "overrun", "throw"}) {
    _putenv_s("ZV_TEST_MISTAKE", mistake);
    runs.emplace_back(Module::GetFileName(), Arguments{L"--gtest_filter=*.PassesWithoutAMistake"});
  }
  _putenv_s("ZV_TEST_MISTAKE", "");
  for (ChildProcess& run : runs) EXPECT_EQ(run.Wait() == 0, &run == &runs[0]) << &run - &runs[0];
}

}  // namespace
}  // namespace test
