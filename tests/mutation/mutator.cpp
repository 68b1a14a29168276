/*
 * Runs a reader over its valid inputs and then over seeded mutations of them, and fails the test
 * when one crashes, hangs, throws a foreign exception or costs too much. ExpectSturdy owns the
 * loop: each index gets a fresh Mutator, and the Witness learns the input's name before the reader
 * gets the bytes, so the name is at hand if the process dies. Results and errors are counted, and
 * a full run needs both. The crash handlers can reach only static state, so one Witness may exist
 * at a time.
 */
#include "mutator.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <random>

#include "support/child_process.h"

namespace test {
namespace {

/// How far all inputs of a reader may raise the process's peak. None of them has even a megabyte.
/// Wine counts only touched pages, but its heap checks fill every block that is allocated.
constexpr std::size_t kMemoryLimit = 64 << 20;
/// Of processor time, for one input.
constexpr double kSecondsLimit = 3;

// Edges of signed and unsigned numbers of 8, 16 and 32 bits. A field of two bytes takes only the
// low half, so 0x10000 becomes 0 there.
constexpr std::uint32_t kBoundaries[] = {0,          1,          2,          3,         4,
                                         7,          8,          0x7F,       0x80,      0xFF,
                                         0x7FFF,     0x8000,     0xFFFF,     0x10000,   0x10000000,
                                         0x7FFFFFFF, 0x80000000, 0xFFFFFFFC, 0xFFFFFFFF};

class Mutator {
 public:
  Mutator(const Inputs& valid, std::uint32_t index) : valid_(valid), random_(index) {}

  Binary Run() {
    bytes_ = AnyInput();
    // At least one change, and after each an even chance of another, which makes two on average.
    do {
      Change();
    } while (Below(2) == 0);
    return Bytes(bytes_);
  }

 private:
  // kRepeat has to stay last, because Change draws from 0 to kRepeat; a kind added behind it would
  // never come up.
  enum Kind { kFlipBit, kSetByte, kSetField, kNudgeField, kCut, kErase, kSplice, kInsert, kRepeat };

  // A limit of zero gives 0, which keeps the places valid when the bytes have been cut to nothing.
  std::size_t Below(std::size_t limit) { return limit == 0 ? 0 : random_() % limit; }
  std::string AnyInput() { return Text(valid_[Below(valid_.size())]); }

  /// Seldom deep inside a run of zeros, which is mostly padding.
  std::size_t AnyPlace() {
    constexpr std::size_t kReach = 8;
    std::size_t place = 0;
    for (int tries = 0; tries < 16; ++tries) {
      place = Below(bytes_.size());
      const std::size_t from = place - std::min(place, kReach);
      // Accepts a place with a nonzero byte among the 8 before it, itself and the 7 after it;
      // place 20 looks at 12 to 27. After 16 tries the last place is taken, so input made only of
      // zeros still ends the loop.
      if (bytes_.find_first_not_of('\0', from) < place + kReach) break;
    }
    return place;
  }

  /// Replaces a number of 16 or 32 bits, which is usually aligned and little-endian.
  void ChangeField(std::size_t place, const std::function<std::uint32_t(std::uint32_t)>& change) {
    const std::size_t width = Below(3) == 0 ? 2 : 4;
    // Three times in four the place is rounded down to a multiple of the width: 7 becomes 4 for
    // four bytes. A field that would cross the end is left alone.
    if (Below(4) != 0) place -= place % width;
    if (place + width > bytes_.size()) return;
    char* const field = &bytes_[place];
    const bool big_endian = Below(4) == 0;
    if (big_endian) std::reverse(field, field + width);
    std::uint32_t number = 0;
    // The host is little-endian, so two bytes land in the low half and the rest stays zero.
    // Copying back drops whatever the change put above the width.
    std::memcpy(&number, field, width);
    number = change(number);
    std::memcpy(field, &number, width);
    if (big_endian) std::reverse(field, field + width);
  }

  void Change() {
    const std::size_t place = AnyPlace();
    const std::size_t length = 1 + Below(16);
    switch (static_cast<Kind>(Below(kRepeat + 1))) {
      case kFlipBit:
        if (!bytes_.empty()) bytes_[place] ^= static_cast<char>(1 << Below(8));
        break;
      case kSetByte:
        // In empty bytes this inserts one instead, as replace limits its count to what is there.
        bytes_.replace(place, 1, 1, static_cast<char>(random_()));
        break;
      case kSetField:
        ChangeField(place, [&](auto) { return kBoundaries[Below(std::size(kBoundaries))]; });
        break;
      case kNudgeField:
        // Moves the number by -4 to +4 and wraps around, so 2 can become 0xFFFFFFFE.
        ChangeField(place, [&](std::uint32_t number) { return number + Below(9) - 4; });
        break;
      case kCut:
        bytes_.resize(place);
        break;
      case kErase:
        bytes_.erase(place, length);
        break;
      case kSplice: {
        const std::string other = AnyInput();
        const std::size_t from = Below(2) == 0 ? Below(other.size()) : place;
        const std::size_t count = Below(2) == 0 ? length : std::string::npos;
        // The other input may be shorter than the place; without the limit, replace would throw
        // for a start beyond its end.
        bytes_.replace(place, count, other, std::min(from, other.size()), count);
        break;
      }
      case kInsert:
        bytes_.insert(place, Text(Noise(length, random_())));
        break;
      case kRepeat: {
        const std::string piece = bytes_.substr(place, length);
        std::string run;
        // 1 to 512 copies of up to 16 bytes, so at most 8192 bytes. This is what builds deep
        // nesting and long runs.
        for (std::size_t times = 1 << Below(10); times > 0; --times) run += piece;
        bytes_.insert(place, run);
        break;
      }
    }
  }

  const Inputs& valid_;
  std::mt19937 random_;  // Used bare: the standard fixes its numbers, but not a distribution's.
  std::string bytes_;
};

/// Names the input that is being read when any thread crashes or aborts, or when it never ends.
class Witness {
 public:
  Witness() {
    previous_filter_ =
        SetUnhandledExceptionFilter([](EXCEPTION_POINTERS*) -> LONG { Die("crashed"); });
    std::signal(SIGABRT, [](int) { Die("aborted"); });
  }
  ~Witness() {
    // Ends the watcher before the handlers are restored.
    finished_.Set();
    std::signal(SIGABRT, SIG_DFL);
    SetUnhandledExceptionFilter(previous_filter_);
  }

  void Begin(const std::string& name) {
    // Cuts long names to the buffer. The space at the end separates the name from the word that
    // Die adds.
    std::snprintf(name_, sizeof(name_), "%s ", name.c_str());
    ++begun_;
  }

 private:
  /// Without the heap, which may be what is broken.
  [[noreturn]] static void Die(const char* how) {
    for (const char* text : {static_cast<const char*>(name_), how, "\n"}) {
      DWORD written = 0;
      WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, std::strlen(text), &written, nullptr);
    }
    TerminateProcess(GetCurrentProcess(), EXIT_FAILURE);
    // TerminateProcess is not declared as never returning, so this keeps the promise of the
    // attribute.
    std::_Exit(EXIT_FAILURE);
  }

  void Watch() const {
    // Wait is false when its time runs out. If no input has begun since the last look, a single
    // one has used up the whole wait.
    for (std::uint32_t seen = begun_; !finished_.Wait(); seen = begun_) {
      if (begun_ == seen) Die("hangs");
    }
  }

  static inline char name_[128];

  LPTOP_LEVEL_EXCEPTION_FILTER previous_filter_;
  std::atomic<std::uint32_t> begun_ = 0;
  const Signal finished_;
  // Declared last, so the thread starts when the counter and the signal exist, and goes before
  // they do.
  const Mt::ScopedThread watcher_ = RunOnThread([this] { Watch(); });
};

std::optional<std::uint32_t> Setting(const char* name) {
  const char* const text = std::getenv(name);
  if (!text) return std::nullopt;
  return std::stoul(text);
}

}  // namespace

Mt::ScopedThread RunPeer(const std::function<void()>& peer) {
  // The function is copied, as the thread may outlast the caller's argument.
  return RunOnThread([peer] {
    const Error error = ErrorOf(peer);
    EXPECT_TRUE(error.empty() || error.HasCode(ErrorCode::kInterrupted)) << error;
  });
}

void ExpectSturdy(const std::string& reader, const Inputs& valid, std::uint32_t count,
                  const std::function<void(const Binary&)>& read) {
  Witness witness;
  // A peak never falls, so the limit is set once and its allowance is shared by all inputs of this
  // call.
  const std::size_t memory_limit = PeakCommittedBytes() + kMemoryLimit;
  const auto attempt = [&](const std::string& name, const Binary& input) {
    witness.Begin(name);
    const double start = ProcessorSeconds();
    Error error;
    // ErrorOf turns an Error into a value; an exception of any other type escapes it and fails
    // here.
    EXPECT_NO_THROW(error = ErrorOf([&] { read(input); }));
    EXPECT_LT(ProcessorSeconds() - start, kSecondsLimit) << "too slow";
    EXPECT_LT(PeakCommittedBytes(), memory_limit) << "too much memory";
    if (testing::Test::HasFailure()) ADD_FAILURE() << name << ": " << ToHex(input);
    return error;
  };

  for (std::size_t i = 0; i < valid.size() && !testing::Test::HasFailure(); ++i) {
    const std::string name = reader + ", valid input " + std::to_string(i);
    const Error error = attempt(name, valid[i]);
    EXPECT_TRUE(error.empty()) << name << ": " << error;
  }

  const std::optional<std::uint32_t> only = Setting("ZVBASE_MUTATION_INDEX");
  count = only ? 1 : count * Setting("ZVBASE_MUTATION_SCALE").value_or(1);
  std::uint32_t results = 0;
  std::uint32_t errors = 0;
  for (std::uint32_t i = 0; i < count && !testing::Test::HasFailure(); ++i) {
    const std::uint32_t index = only.value_or(i);
    const Binary input = Mutator(valid, index).Run();
    if (!attempt(reader + ", mutation " + std::to_string(index), input).empty()) {
      ++errors;
    } else if (std::find(valid.begin(), valid.end(), input) == valid.end()) {
      ++results;
    }
  }
  // A single mutation can give only one kind of answer, so the check of both is left out.
  if (only || testing::Test::HasFailure()) return;
  PrintLine(reader + ": " + std::to_string(results) + " results, " + std::to_string(errors) +
            " errors");
  EXPECT_TRUE(results > 0 && errors > 0) << reader << " gave only one kind of answer";
}

}  // namespace test
