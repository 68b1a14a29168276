#include "zv/io/buffering.h"

#include "streams.h"

namespace test {
namespace {

FacePtr<Io::BufferingSink> BufferSink(const FacePtr<Io::Sink>& inner) {
  return Object::CreateObject<Io::BufferingSink::Creator>()->Create(inner);
}

FacePtr<Io::BufferingSource> BufferSource(const FacePtr<Io::Source>& inner) {
  return Object::CreateObject<Io::BufferingSource::Creator>()->Create(inner);
}

TEST(Buffering, BothFiltersLeavePiecesAloneAtFirst) {
  const auto source = SourceOf({"abc", "d"});
  const auto reader = BufferSource(source);
  const auto sink = Make<RecordingSink>();
  const auto writer = BufferSink(sink);
  writer->Write({});
  writer->Write(reader->Read());
  EXPECT_EQ(sink->calls, Pieces{"abc"});
  EXPECT_EQ(sink->last.data(), source->pieces[0].data());
  EXPECT_TRUE(IsSameObject(reader->GetInner(), source));
  EXPECT_TRUE(IsSameObject(writer->GetInner(), sink));
}

TEST(Buffering, BothFiltersCutTheSameChunks) {
  const struct {
    std::uint32_t min, max;
    Pieces input, chunks;
  } cases[] = {
      {4, 4, {"0123456789"}, {"0123", "4567", "89"}},
      {4, 4, {"abcdef", "gh"}, {"abcd", "efgh"}},
      {3, 5, {"0123456789abc"}, {"01234", "56789", "abc"}},
      {3, 5, {"a", "b", "cd", "efg", "h"}, {"abcd", "efg", "h"}},
      {0, 0, {"ab"}, {"a", "b"}},
      {3, 2, {"abcd"}, {"abc", "d"}},
      {4, 4, {}, {}},
  };
  for (const auto& cut : cases) {
    SCOPED_TRACE(&cut - cases);
    const auto reader = BufferSource(SourceOf(cut.input));
    reader->SetChunkSizes(cut.min, cut.max);
    EXPECT_EQ(Drain(reader), cut.chunks);
    EXPECT_TRUE(reader->IsEnd());

    const auto sink = Make<RecordingSink>();
    const auto writer = BufferSink(sink);
    writer->SetChunkSizes(cut.min, cut.max);
    for (const std::string& piece : cut.input) writer->Write(Bytes(piece));
    writer->Terminate();
    Pieces calls = cut.chunks;
    calls.emplace_back("<end>");
    EXPECT_EQ(sink->calls, calls);
  }
}

TEST(BufferingSink, NewSizesApplyToHeldBytesAtTheNextOperation) {
  const auto sink = Make<RecordingSink>();
  const auto writer = BufferSink(sink);
  writer->SetChunkSizes(8, 8);
  writer->Write(Bytes("abcde"));
  writer->SetChunkSizes(4, 9);
  EXPECT_EQ(sink->TakeCalls(), Pieces{});
  writer->Write(Bytes("fgh"));
  EXPECT_EQ(sink->TakeCalls(), Pieces{"abcde"});
  writer->SetChunkSizes(2, 2);
  writer->Terminate();
  EXPECT_EQ(sink->TakeCalls(), (Pieces{"fg", "h", "<end>"}));
}

TEST(BufferingSink, AFailureNeitherLosesNorRepeatsEarlierWrites) {
  const struct {
    int writes_before_failure;
    Pieces calls;
  } cases[] = {{0, {"ab", "<end>"}}, {1, {"abcd", "<end>"}}};
  for (const auto& failure : cases) {
    const auto sink = Make<RecordingSink>();
    sink->writes_before_failure = failure.writes_before_failure;
    const auto writer = BufferSink(sink);
    writer->SetChunkSizes(4, 4);
    writer->Write(Bytes("ab"));
    EXPECT_EQ(CodeOf([&] { writer->Write(Bytes("cdefgh")); }), kInjected);
    writer->Terminate();
    EXPECT_EQ(sink->calls, failure.calls);
  }
}

TEST(BufferingSource, ReadsNoFurtherThanItMustAndLosesNothingToAFailure) {
  const auto source = SourceOf({"ab", "!", "cde", "fgh"});
  const auto reader = BufferSource(source);
  reader->SetChunkSizes(4, 4);
  EXPECT_EQ(CodeOf([&] { reader->Read(); }), kInjected);
  EXPECT_EQ(Text(reader->Read()), "abcd");
  EXPECT_EQ(source->reads, 3U);
  reader->SetChunkSizes(3, 3);
  EXPECT_EQ(Text(reader->Read()), "efg");
  EXPECT_TRUE(source->IsEnd());
  EXPECT_FALSE(reader->IsEnd());
}

TEST(BufferingSource, RewindingGoesBackToTheLatestMark) {
  // Each step is Mark, Unmark, '<' for Rewind, or a digit to read that many bytes.
  const struct {
    std::string_view steps;
    Pieces results;
  } cases[] = {
      {"M4<4<22", {"abcd", "abcd", "ab", "cd"}},
      {"1M22<7", {"a", "bc", "de", "bcdefgh"}},
      {"M2M2<3", {"ab", "cd", "cde"}},
      {"M4<1M2<4", {"abcd", "a", "bc", "bcde"}},
      {"2<2", {"ab", "cd"}},
      {"M2U<2", {"ab", "cd"}},
      {"M2<U2<2", {"ab", "ab", "cd"}},
      {"M91<9", {"abcdefgh", "", "abcdefgh"}},
  };
  for (const auto& script : cases) {
    const auto reader = BufferSource(SourceOf({"abcdef", "gh"}));
    Pieces results;
    for (const char step : script.steps) {
      if (step == 'M') {
        reader->Mark();
      } else if (step == 'U') {
        reader->Unmark();
      } else if (step == '<') {
        reader->Rewind();
        EXPECT_FALSE(reader->IsEnd());
      } else {
        reader->SetChunkSizes(step - '0', step - '0');
        results.push_back(Text(reader->Read()));
      }
    }
    EXPECT_EQ(results, script.results) << script.steps;
  }
}

}  // namespace
}  // namespace test
