/*
 * Reads many blocks from the sources of two random factories, on several threads at once, and
 * demands that no block repeats, within a source or between sources. One set collects the blocks
 * of all sources, so equal seeds must not give equal streams either. A second test fixes that the
 * strong factory refuses a seed.
 */
#include "zv/encryption/random.h"

#include <set>
#include <vector>

#include "fixtures.h"

namespace test {
namespace {

using namespace Encryption;

TEST(Random, NoBlockComesTwiceFromAnySourceOnAnyThread) {
  constexpr std::uint32_t kBlockSize = 19;
  constexpr int kThreads = 4;
  const auto general = Object::CreateObject<RandomFactory>(kRandomClassId);
  const auto strong = Object::CreateObject<RandomFactory>(kStrongRandomClassId);
  const FacePtr<Io::Source> sources[] = {
      general->Create(kBlockSize),
      general->Create(kBlockSize),
      general->CreateSeeded(Bytes("seed"), kBlockSize),
      general->CreateSeeded(Bytes("seed"), kBlockSize),
      general->CreateSeeded({}, kBlockSize),
      strong->Create(kBlockSize),
      strong->Create(kBlockSize),
  };
  std::set<Binary> seen;
  for (const auto& source : sources) {
    // Each thread fills its own vector, so `source` is the only object under test that the threads
    // share.
    std::vector<Binary> blocks[kThreads];
    RunOnThreads(kThreads, [&](int thread) {
      for (int i = 0; i < 1000; ++i) blocks[thread].push_back(source->Read());
    });
    // 4000 random last bytes should show nearly all 256 values; a tail left unfilled would show
    // few.
    std::set<std::uint8_t> last_bytes;
    for (const auto& of_thread : blocks) {
      for (const Binary& block : of_thread) {
        ASSERT_EQ(block.size(), kBlockSize);
        ASSERT_TRUE(seen.insert(block).second);
        last_bytes.insert(block.end()[-1]);
      }
    }
    EXPECT_GT(last_bytes.size(), 240U) << "blocks are filled to their end";
    EXPECT_FALSE(source->IsEnd());
  }
  EXPECT_TRUE(strong->Create(0)->Read().empty());
}

TEST(Random, TheStrongFactoryTakesNoSeed) {
  const auto strong = Object::CreateObject<RandomFactory>(kStrongRandomClassId);
  EXPECT_EQ(FailureOf([&] { strong->CreateSeeded({}, 16); }), "random: RNG_SEED_NOT_SUPP");
}

}  // namespace
}  // namespace test
