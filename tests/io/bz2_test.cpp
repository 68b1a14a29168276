/*
 * Tests bzip2 compression and decompression against the bzip2 command-line program, in both
 * directions, so that a mistake shared by the two halves cannot cancel out. Compress and
 * Decompress wrap a sink or a source, and Samples supplies the contents for both round trips. The
 * other tests put a scripted source or a recording sink beneath, to control where the input breaks
 * and when a call fails. The shell that TempFolder runs must be able to find bzip2.
 */
#include "zv/io/bz2.h"

#include "streams.h"
#include "support/temp_folder.h"

namespace test {
namespace {

FacePtr<Io::Bz2::Compressor> Compress(const FacePtr<Io::Sink>& inner, std::uint32_t block_size) {
  return Object::CreateObject<Io::Bz2::Compressor::Creator>()->Create(inner, block_size);
}

FacePtr<Io::Bz2::Decompressor> Decompress(const FacePtr<Io::Source>& inner,
                                          bool allow_plain = false) {
  return Object::CreateObject<Io::Bz2::Decompressor::Creator>()->Create(inner, allow_plain);
}

Binary ReadDecompressed(const Binary& packed, std::size_t piece_size) {
  return Io::Source::ReadAll(Decompress(Make<ScriptedSource>(packed, piece_size)));
}

// The program replaces f by f.bz2, and -1 asks for blocks of 100,000 bytes, so the large sample
// needs several.
Binary PackedByTheProgram(const Binary& content) {
  const TempFolder folder;
  folder.Write(L"f", content);
  folder.RunShell("bzip2 -1 f");
  return folder.Read(L"f.bz2");
}

/// Nothing, a few bytes, and several blocks of which some grow and some shrink to almost nothing.
std::vector<Binary> Samples() {
  return {{}, Bytes("hello"), Noise(250'000) + Bytes(std::string(300'000, 'z')) + Noise(9, 2)};
}

TEST(Bz2, TheProgramReadsWhatWeCompress) {
  for (const Binary& content : Samples()) {
    // The larger piece, 1,048,576 bytes, exceeds the longest sample of 550,009, so there
    // everything goes in with one Write.
    for (const std::size_t piece_size : {7, 1 << 20}) {
      const auto packed = Io::Memory::Sink::Create();
      const auto compressor = Compress(packed, 1);
      // With <= even empty content gets one Write, of nothing, before Terminate.
      for (std::size_t at = 0; at <= content.size(); at += piece_size) {
        compressor->Write(content.Slice(at, piece_size));
      }
      compressor->Terminate();

      const TempFolder folder;
      folder.Write(L"f.bz2", packed->GetData());
      folder.RunShell("bzip2 -d f.bz2");
      EXPECT_EQ(folder.Read(L"f"), content) << piece_size;
    }
  }
}

TEST(Bz2, WeReadWhatTheProgramCompresses) {
  for (const Binary& content : Samples()) {
    const Binary packed = PackedByTheProgram(content);
    for (const std::size_t piece_size : {3, 4096, 1 << 20}) {
      EXPECT_EQ(ReadDecompressed(packed, piece_size), content) << piece_size;
    }
  }
}

TEST(Bz2, TerminatingWritesTheRestAtOnceAndClosesTheCompressor) {
  const auto sink = Make<RecordingSink>();
  const auto compressor = Compress(sink, 9);
  EXPECT_TRUE(IsSameObject(compressor->GetInner(), sink));
  compressor->Write(Bytes("hello"));
  // Five bytes are far from filling a block of 900,000, so nothing may reach the sink yet.
  EXPECT_EQ(sink->calls, Pieces{});
  compressor->Terminate();
  EXPECT_EQ(TextCodeOf([&] { compressor->Write({}); }), L"bz-closed");
  EXPECT_EQ(TextCodeOf([&] { compressor->Terminate(); }), L"bz-closed");
  // Checked after the two refused calls, so it also shows that they sent nothing more to the sink.
  EXPECT_EQ(sink->calls, (Pieces{Text(sink->last), "<end>"}));
  EXPECT_EQ(Text(sink->last.Slice(0, 4)), "BZh9");
}

TEST(Bz2, ACompressorThatHasLostOutputNeverReportsSuccess) {
  const auto sink = Make<RecordingSink>();
  sink->writes_before_failure = 0;
  const auto compressor = Compress(sink, 1);
  // Noise of 150,000 bytes overfills a block of 100,000, which forces output, and so the failure,
  // during Write itself.
  EXPECT_EQ(CodeOf([&] { compressor->Write(Noise(150'000)); }), kInjected);
  EXPECT_EQ(TextCodeOf([&] { compressor->Terminate(); }), L"bz-closed");
}

TEST(Bz2, ABlockSizeOutOfRangeIsRefused) {
  // Sizes 1 to 9 are valid; -2 is libbz2's code for a bad parameter.
  for (const std::uint32_t block_size : {0U, 10U, 0xFFFFFFFFU}) {
    EXPECT_EQ(TextCodeOf([&] { Compress(Make<RecordingSink>(), block_size); }), L"bzerr -2");
  }
}

TEST(Bz2, InputWithoutTheSignatureIsPassedThroughOrRefused) {
  const struct {
    Pieces input, output;
  } cases[] = {
      {{}, {}},
      {{"ab"}, {"ab"}},
      {{"BZh"}, {"BZh"}},
      {{"B", "Zh0", "rest"}, {"BZh0", "rest"}},
      {{"BZh:1"}, {"BZh:1"}},
      {{"bZh1"}, {"bZh1"}},
  };
  for (const auto& plain : cases) {
    SCOPED_TRACE(&plain - cases);
    const auto reader = Decompress(SourceOf(plain.input), true);
    EXPECT_FALSE(reader->IsCompressed());
    EXPECT_EQ(reader->IsEnd(), plain.input.empty());
    EXPECT_EQ(Drain(reader), plain.output);
    EXPECT_TRUE(reader->IsEnd());

    const auto endless = SourceOf(plain.input);
    endless->announces_end = false;
    // Only the creation is wrapped, so the refusal must come before anyone calls Read.
    EXPECT_EQ(ErrorOf([&] { Decompress(endless); }).layers(),
              Error::WithLayer(ErrorCode::kMalformed).layers());
  }
}

TEST(Bz2, OnlyTheFirstStreamIsReadAndAFailedReadCanBeRepeated) {
  const std::string packed = Text(PackedByTheProgram(Bytes("hello")));
  // The "!" entry makes one read fail in the middle of the first stream. A second stream follows
  // in the same piece as the first one's rest, and a last piece must stay unread.
  const auto source = SourceOf({packed.substr(0, 9), "!", packed.substr(9) + packed, packed});
  const auto reader = Decompress(source, true);
  EXPECT_TRUE(reader->IsCompressed());
  EXPECT_TRUE(IsSameObject(reader->GetInner(), source));
  EXPECT_EQ(CodeOf([&] { reader->Read(); }), kInjected);
  EXPECT_EQ(Drain(reader), Pieces{"hello"});
  EXPECT_TRUE(reader->IsEnd());
  EXPECT_EQ(source->reads, 3U);
}

TEST(Bz2, AStreamThatIsCutAnywhereIsMalformed) {
  const Binary packed = PackedByTheProgram(Bytes("hello"));
  // Below four bytes the signature is incomplete, and the input would pass as plain.
  for (std::size_t size = 4; size < packed.size(); ++size) {
    const auto reader = Decompress(Make<ScriptedSource>(packed.Slice(0, size), 5), true);
    EXPECT_EQ(CodeOf([&] { Drain(reader); }), ErrorCode::kMalformed) << size;
    EXPECT_FALSE(reader->IsEnd());
  }
}

TEST(Bz2, ADamagedStreamStaysMalformed) {
  const std::string packed = Text(PackedByTheProgram(Noise(1000)));
  // The block's marker, its checksum, its data, and the stream's checksum.
  for (const std::size_t at : {4ULL, 11ULL, 700ULL, packed.size() - 2}) {
    std::string damaged = packed;
    damaged[at] ^= 0x10;
    // An intact stream follows the damaged one, so a reader that simply went on to the next piece
    // would be caught.
    const auto reader = Decompress(SourceOf({damaged, packed}));
    EXPECT_EQ(CodeOf([&] { Drain(reader); }), ErrorCode::kMalformed) << at;
    EXPECT_EQ(CodeOf([&] { reader->Read(); }), ErrorCode::kMalformed) << at;
  }
}

}  // namespace
}  // namespace test
