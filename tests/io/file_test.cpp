/*
 * Tests files and the views onto them: sources and sinks with positions of their own, files in
 * memory, windows onto a range, and files that pull a source as they are read. Equal data pointers
 * show that a block was shared rather than copied, and weak pointers show when a source is let go.
 * Positions around 32 and 64 bits probe for sums that wrap. Two tests share one file among
 * threads.
 */
#include <windows.h>

#include "streams.h"
#include "support/temp_folder.h"
#include "zv/runtime/weak_ptr.h"

namespace test {
namespace {

using namespace std::string_literals;

// The highest position there is; adding even 1 to it wraps to 0.
constexpr std::uint64_t kLastPosition = ~std::uint64_t{0};

TEST(FileViews, ASourceKeepsTheEndThatItWasMadeWith) {
  const auto file = MemoryFile();
  EXPECT_TRUE(file->GetSource()->IsEnd());
  file->Write(0, Bytes("abcde"));
  const auto whole = file->GetSource();
  // The last argument is an end, not a length: 1 to 3 gives "bc".
  const auto range = Io::File::MakeSource(file, 1, 3);
  file->Write(5, Bytes("fg"));
  EXPECT_EQ(Drain(whole), Pieces{"abcde"});
  EXPECT_TRUE(whole->IsEnd());
  EXPECT_EQ(Drain(range), Pieces{"bc"});
  EXPECT_TRUE(Query<Io::File::Source>(whole));
}

TEST(FileViews, ReadingEndsWhenNothingComesBeforeTheAnnouncedEnd) {
  const auto file = MemoryFile("abcde");
  const auto source = file->GetSource();
  // The source was made to end at 5, but the file now stops at 2. An empty read has to end it, or
  // ReadAll would loop for ever.
  file->SetSize(2);
  EXPECT_EQ(Text(Io::Source::ReadAll(source)), "ab");
  EXPECT_TRUE(source->IsEnd());

  const auto endless = SourceOf({"a", "b"});
  endless->announces_end = false;
  EXPECT_EQ(Text(Io::Source::ReadAll(endless)), "ab");

  const auto ended = SourceOf({});
  EXPECT_TRUE(Io::Source::ReadAll(ended).empty());
  // An announced end is believed without a single read.
  EXPECT_EQ(ended->reads, 0U);
}

TEST(FileViews, EachSinkHasItsOwnPosition) {
  const auto file = MemoryFile();
  const auto first = file->GetSink();
  first->Write(Bytes("abc"));
  // Writes past the end and leaves a gap at 3 and 4, which the first sink then fills from its own
  // position.
  Io::File::MakeSink(file, 5)->Write(Bytes("XY"));
  first->Terminate();
  // Terminating a file's sink does not close it, so writing goes on at 3.
  first->Write(Bytes("de"));
  EXPECT_EQ(ContentOf(file), "abcdeXY");
}

TEST(FileViews, CapabilitiesAndFailuresOfTheFileShowThrough) {
  const auto file = Make<RefusingFile>(Io::File::kWritable, Error::WithLayer(kInjected));
  const auto window = WindowOn(file, 0, 9);
  // The window takes over the capabilities of its file, so a source is refused at its creation and
  // not at the first read.
  EXPECT_EQ(ErrorOf([&] { window->GetSource(); }).layers(),
            (std::vector<Error::Layer>{{ErrorCode::kInternal, L"source-on-nonrfile", L"memory"}}));
  EXPECT_EQ(CodeOf([&] { window->GetSink()->Write(Bytes("a")); }), kInjected);
  EXPECT_EQ(CodeOf([&] { window->GetSink()->Terminate(); }), kInjected);
}

TEST(MemorySink, HandsOutWhatWasWrittenWithoutACopy) {
  const auto sink = Io::Memory::Sink::Create();
  EXPECT_TRUE(sink->GetData().empty());
  sink->Write(Bytes("abc"));
  const Binary early = sink->GetData();
  sink->Write(Bytes("de"));
  sink->Terminate();
  EXPECT_EQ(Text(early), "abc");
  EXPECT_EQ(Text(sink->GetData()), "abcde");
  // Asking twice without a write between them yields the same block.
  EXPECT_EQ(sink->GetData().data(), sink->GetData().data());
  EXPECT_TRUE(Query<Io::File::Sink>(sink));
}

TEST(MemoryFile, TheWholeContentIsSharedAndNeverChangesUnderItsHolder) {
  const auto file = MemoryFile("xy");
  const Binary content = Bytes("abcde");
  file->Write(0, content);
  // A write that replaces the whole content makes the file adopt the block instead of copying it.
  EXPECT_EQ(file->Read(0, 5).data(), content.data());
  EXPECT_EQ(file->Read(0, 100).data(), content.data());
  EXPECT_EQ(Text(file->Read(2, 10)), "cde");
  for (std::uint64_t position : {5ULL, 9ULL, 1ULL << 32, kLastPosition}) {
    EXPECT_TRUE(file->Read(position, 1).empty()) << position;
  }
  // Here the written bytes are the very block that the file holds. It must move to a new one, or
  // it would overwrite its own input and change the content under its holder.
  file->Write(1, content);
  EXPECT_EQ(ContentOf(file), "aabcde");
  EXPECT_EQ(Text(content), "abcde");
}

TEST(MemoryFile, AWriteKeepsTheBytesAroundItAndGapsAreZero) {
  const auto file = MemoryFile("abcdef");
  file->Write(0, Bytes("X"));
  file->Write(2, Bytes("YZ"));
  EXPECT_EQ(ContentOf(file), "XbYZef");
  // The cut bytes are still in the block, and must not come back.
  file->SetSize(2);
  // Positions 2 and 3, which held "YZ", become a gap that must be zero; growing to 6 then uncovers
  // the place of the old "f".
  file->Write(4, Bytes("!"));
  file->SetSize(6);
  EXPECT_EQ(ContentOf(file), "Xb\0\0!\0"s);
}

TEST(MemoryFile, WritingNothingLeavesTheSizeAloneAsADiskFileDoes) {
  const TempFolder folder;
  folder.Write(L"disk", Bytes("abc"));
  const HANDLE disk = CreateFileW(folder.PathOf(L"disk").c_str(), GENERIC_WRITE, 0, nullptr,
                                  OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(disk, INVALID_HANDLE_VALUE);
  for (const std::uint64_t position : {0ULL, 2ULL, 3ULL, 100ULL, 1ULL << 32}) {
    // On a handle opened without FILE_FLAG_OVERLAPPED, this structure merely gives the position of
    // the write, in two halves of 32 bits.
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(position);
    at.OffsetHigh = static_cast<DWORD>(position >> 32);
    DWORD written = 1;
    EXPECT_TRUE(WriteFile(disk, "", 0, &written, &at));
    LARGE_INTEGER disk_size{};
    EXPECT_TRUE(GetFileSizeEx(disk, &disk_size));

    const auto file = MemoryFile("abc");
    file->Write(position, {});
    EXPECT_EQ(file->GetSize(), static_cast<std::uint64_t>(disk_size.QuadPart)) << position;
    EXPECT_EQ(ContentOf(file), "abc") << position;
  }
  CloseHandle(disk);
  const auto file = MemoryFile("abc");
  // No overflow is reported here, although two bytes at the same position are refused in the next
  // test.
  file->Write(kLastPosition, {});
  EXPECT_EQ(ContentOf(file), "abc");
}

TEST(MemoryFile, GrowingBeyond32BitsIsRefused) {
  const auto file = MemoryFile("abc");
  const std::uint32_t overflow = ERROR_ARITHMETIC_OVERFLOW;
  // Cut to 32 bits this size would be 1, so it must be checked before it is narrowed.
  EXPECT_EQ(CodeOf([&] { file->SetSize((1ULL << 32) + 1); }), overflow);
  // The first position is the closest case: 0xFFFFFFFE + 2 is 1 << 32, one more than 32 bits can
  // hold.
  for (std::uint64_t position : {0xFFFFFFFEULL, 1ULL << 32, kLastPosition}) {
    EXPECT_EQ(CodeOf([&] { file->Write(position, Bytes("xy")); }), overflow) << position;
  }
  EXPECT_EQ(ContentOf(file), "abc");
}

TEST(MemoryFile, ThreadsMayGrowItTogether) {
  constexpr int kThreads = 4;
  constexpr int kRounds = 5000;
  const auto file = MemoryFile();
  RunOnThreads(kThreads, [&](int thread) {
    for (int round = 0; round < kRounds; ++round) {
      // Each thread owns every fourth byte, so writes keep landing past the end and leave gaps for
      // the others. Growth that lost another thread's byte would show as a wrong character at the
      // end.
      file->Write(round * kThreads + thread, Bytes(std::string(1, 'a' + thread)));
      file->Read(0, Binary::kMaxSize);
    }
  });
  std::string expected;
  for (int round = 0; round < kRounds; ++round) expected += "abcd";
  EXPECT_EQ(ContentOf(file), expected);
}

TEST(FileWindow, ShowsAndChangesOnlyItsRange) {
  const auto file = MemoryFile("0123456789");
  const auto window = WindowOn(file, 2, 5);
  EXPECT_EQ(window->GetSize(), 5U);
  EXPECT_EQ(Text(window->Read(0, 100)), "23456");
  EXPECT_EQ(Text(window->Read(1, 2)), "34");
  EXPECT_TRUE(window->Read(5, 1).empty());
  EXPECT_TRUE(window->Read(6, 1).empty());
  // Offset 4 is the window's last byte, so "a" lands at 6 in the file and "b" is cut off without
  // an error. The write at 5 is dropped whole.
  window->Write(4, Bytes("ab"));
  window->Write(5, Bytes("x"));
  EXPECT_EQ(TextCodeOf([&] { window->SetSize(1); }), L"io-fof-sl");

  const auto beyond = WindowOn(file, 20, 5);
  // An empty write must not stretch the file to the window's start at 20.
  beyond->Write(0, {});
  EXPECT_EQ(ContentOf(beyond), "");
  EXPECT_EQ(ContentOf(file), "012345a789");
}

TEST(FileWindow, APositionNeverWrapsToTheStartOfTheFile) {
  const auto file = MemoryFile("secret");
  // The start plus 1 wraps to 0, so an unchecked sum would read or change "secret" from its first
  // byte.
  const auto window = WindowOn(file, kLastPosition, 10);
  EXPECT_TRUE(window->Read(1, 6).empty());
  EXPECT_EQ(CodeOf([&] { window->Write(1, Bytes("x")); }), DWORD{ERROR_ARITHMETIC_OVERFLOW});
  EXPECT_EQ(ContentOf(file), "secret");
}

TEST(FileOnSource, PullsOnlyAsFarAsItIsRead) {
  auto source = SourceOf({"abc", "de", "f"});
  const auto file = FileOver(source);
  // A read returns no more than the rest of one piece, and pulls no further than the piece that
  // holds its position.
  EXPECT_EQ(Text(file->Read(2, 10)), "c");
  EXPECT_EQ(source->reads, 1U);
  EXPECT_EQ(Text(file->Read(3, 1)), "d");
  EXPECT_EQ(file->Read(0, 3).data(), source->pieces[0].data());
  EXPECT_EQ(source->reads, 2U);

  // Moves the test's own reference into a temporary, after which the file alone keeps the source
  // alive.
  const WeakPtr<ScriptedSource> watch(std::exchange(source, nullptr));
  EXPECT_FALSE(watch.IsExpired());
  EXPECT_EQ(file->GetSize(), 6U);
  EXPECT_TRUE(watch.IsExpired());
  EXPECT_TRUE(file->Read(6, 1).empty());
  // The borders of the source's pieces survive in the file's own source.
  EXPECT_EQ(Drain(file->GetSource()), (Pieces{"abc", "de", "f"}));
}

TEST(FileOnSource, AReadOfNoBytesPullsTheWholeSource) {
  for (const std::uint64_t position : {0ULL, 1ULL, 5ULL, 9ULL}) {
    auto source = SourceOf({"abc", "de"});
    const WeakPtr<ScriptedSource> watch(source);
    const auto file = FileOver(std::exchange(source, nullptr));
    EXPECT_TRUE(file->Read(position, 0).empty());
    // Both pieces and the empty one that ends the source, which the file then lets go.
    EXPECT_TRUE(watch.IsExpired()) << position;
    EXPECT_EQ(Text(file->Read(3, 10)), "de");
  }
}

TEST(FileOnSource, GoesOnAfterItsSourceFailed) {
  const auto file = FileOver(SourceOf({"ab", "!", "cd"}));
  EXPECT_EQ(CodeOf([&] { file->GetSize(); }), kInjected);
  // The first piece is kept and the failed pull is repeated, so nothing is lost or doubled.
  EXPECT_EQ(ContentOf(file), "abcd");
}

TEST(FileOnSource, RefusesEveryChange) {
  const auto file = FileOver(SourceOf({"abc"}));
  const struct {
    std::function<void()> change;
    Error::Layer layer;
  } cases[] = {
      {[&] { file->SetSize(0); }, {ErrorCode::kAccessRefused, L"io-fos-ro(sl)", L"memory"}},
      {[&] { file->Write(0, {}); }, {ErrorCode::kAccessRefused, L"io-fos-ro(wr)", L"memory"}},
      {[&] { file->Flush(); }, {ErrorCode::kAccessRefused, L"io-fos-ro(fl)", L"memory"}},
      {[&] { file->GetSink(); }, {ErrorCode::kInternal, L"sink-on-nonwfile", L"log"}},
  };
  for (const auto& [change, layer] : cases) {
    EXPECT_EQ(ErrorOf(change).layers(), std::vector{layer}) << layer.text;
  }
  EXPECT_EQ(CodeOf([] { FileOver(nullptr); }), DWORD{ERROR_INVALID_PARAMETER});
}

TEST(FileOnSource, ThreadsMayReadItTogether) {
  const Binary content = Noise(100'000);
  // Pieces of 3 bytes mean more than 33,000 pulls, which the four threads compete for while each
  // must still see the whole content.
  const auto file = FileOver(Make<ScriptedSource>(content, 3));
  RunOnThreads(4, [&](int) {
    EXPECT_EQ(Io::Source::ReadAll(Io::File::MakeSource(file, 0, content.size())), content);
  });
}

}  // namespace
}  // namespace test
