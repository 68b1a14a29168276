/*
 * Exercises the COM stream that stands on an Io::File, from plain reading and seeking to errors,
 * copying and reference counts. The helpers Read, Seek and Stat fill their output arguments with a
 * marker first, so a value that the stream fails to set shows up. The stream keeps a position and
 * a size of its own, and several tests change the file behind its back to tell these from the
 * file's. Scripted sources, windows and refusing files beneath it bring about short pieces and
 * failures.
 */
#include "zv/io/com_stream.h"

#include <objidl.h>

#include <cstring>

#include "streams.h"

namespace test {
namespace {

using Stream = Win32::IStreamOnFile::Pointer;

constexpr std::uint32_t kUntouched = 12345;

Stream StreamOn(const FacePtr<Io::File>& file, std::uint64_t position = 0) {
  return Win32::IStreamOnFile::Create(file, position);
}

// Demands S_OK even for a short or empty read, so the count alone tells how much arrived.
std::string Read(const Stream& stream, ULONG count) {
  std::string bytes(count, '\0');
  ULONG read = kUntouched;
  EXPECT_EQ(stream->Read(bytes.data(), count, &read), S_OK);
  bytes.resize(read);
  return bytes;
}

// Returns the reported position for a refused move too, which lets callers check that the stream
// still reports where it stands.
std::uint64_t Seek(const Stream& stream, LONGLONG move, DWORD origin, HRESULT result = S_OK) {
  ULARGE_INTEGER position{.QuadPart = kUntouched};
  EXPECT_EQ(stream->Seek({.QuadPart = move}, origin, &position), result);
  return position.QuadPart;
}

STATSTG Stat(const Stream& stream) {
  STATSTG status;
  std::memset(&status, 0xFF, sizeof(status));
  EXPECT_EQ(stream->Stat(&status, STATFLAG_DEFAULT), S_OK);
  return status;
}

TEST(ComStream, ReadsAcrossPiecesFromWhereverItSeeks) {
  // Starting at 1, six bytes span all three pieces and end at 7, from where -3 leads to 4.
  const Stream stream = StreamOn(FileOver(SourceOf({"01", "234", "56789"})), 1);
  EXPECT_EQ(Read(stream, 6), "123456");
  EXPECT_EQ(Seek(stream, -3, STREAM_SEEK_CUR), 4U);
  EXPECT_EQ(Seek(stream, 1, 3, STG_E_INVALIDFUNCTION), 4U);
  EXPECT_EQ(Seek(stream, -2, STREAM_SEEK_END), 8U);
  EXPECT_EQ(Read(stream, 6), "89");
  EXPECT_EQ(Read(stream, 6), "");
  // From the start, IStream takes the move as unsigned, so -1 is the highest position, not an
  // error, and nothing can be read there.
  EXPECT_EQ(Seek(stream, -1, STREAM_SEEK_SET), ~0ULL);
  EXPECT_EQ(Read(stream, 6), "");
  EXPECT_EQ(stream->Read(nullptr, 1, nullptr), STG_E_INVALIDPOINTER);
}

TEST(ComStream, GoesByItsOwnSizeWhileStatAsksTheFile) {
  const auto file = MemoryFile("0123456789");
  const Stream stream = StreamOn(file, 8);
  ULONG written = 0;
  EXPECT_EQ(stream->Write("abcde", 5, &written), S_OK);
  EXPECT_EQ(written, 5U);
  // The file grows to 15 bytes without the stream's knowledge. The stream still counts 8 + 5 = 13,
  // so -6 from its end is 7, and reading stops before "XY".
  file->Write(13, Bytes("XY"));
  EXPECT_EQ(Stat(stream).cbSize.QuadPart, 15U);
  EXPECT_EQ(Seek(stream, -6, STREAM_SEEK_END), 7U);
  EXPECT_EQ(Read(stream, 20), "7abcde");

  EXPECT_EQ(stream->SetSize({.QuadPart = 6}), S_OK);
  EXPECT_EQ(stream->Commit(STGC_DEFAULT), S_OK);
  EXPECT_EQ(ContentOf(file), "012345");
  // Now the file is shorter than the stream's size of 6: the seek gives 6 - 5 = 1, and the read
  // returns just the two bytes that exist.
  file->SetSize(3);
  EXPECT_EQ(Seek(stream, -5, STREAM_SEEK_END), 1U);
  EXPECT_EQ(Read(stream, 20), "12");
}

TEST(ComStream, StatTellsTheModeAndNoName) {
  const DWORD modes[] = {0, STGM_READ, STGM_WRITE, STGM_READWRITE};
  // The capabilities form a bit mask that doubles as the index: 1 reads, 2 writes and 3 does both.
  for (std::uint32_t capabilities = 0; capabilities < std::size(modes); ++capabilities) {
    const STATSTG status = Stat(StreamOn(Make<RefusingFile>(capabilities, Error())));
    EXPECT_EQ(status.grfMode, modes[capabilities]);
    EXPECT_EQ(status.type, DWORD{STGTY_STREAM});
    EXPECT_EQ(status.pwcsName, nullptr);
  }
}

TEST(ComStream, EveryErrorBecomesAFailureAndChangesNothing) {
  // Codes that already are failures pass unchanged, and a system error becomes its HRESULT, so 5
  // gives 0x80070005. Codes 0 and 0x10000 would count as success in an HRESULT, and an empty error
  // has no code, so these become E_FAIL.
  const struct {
    Error error;
    std::uint32_t result;
  } cases[] = {
      {Error::WithLayer(ErrorCode::kAccessRefused), 0xE7210006},
      {Error::FromSystemError(ERROR_ACCESS_DENIED, L"a second layer"), 0x80070005},
      {Error::WithLayer(0), 0x80004005},
      {Error::WithLayer(0x10000), 0x80004005},
      {Error(), 0x80004005},
  };
  for (const auto& [error, result] : cases) {
    const Stream stream = StreamOn(Make<RefusingFile>(Io::File::kWritable, error));
    const auto expected = static_cast<HRESULT>(result);
    ULONG written = kUntouched;
    EXPECT_EQ(stream->Write("a", 1, &written), expected);
    EXPECT_EQ(stream->SetSize({.QuadPart = 7}), expected);
    EXPECT_EQ(stream->Commit(STGC_DEFAULT), expected);
    EXPECT_EQ(written, kUntouched);
    EXPECT_EQ(Seek(stream, 0, STREAM_SEEK_CUR), 0U);
    EXPECT_EQ(Seek(stream, 0, STREAM_SEEK_END), 0U);
  }
}

TEST(ComStream, AFailedReadSkipsNothing) {
  // The window supplies the size. Asking the file over the source for it would pull every piece
  // and meet the failure before the Read under test.
  const Stream stream = StreamOn(WindowOn(FileOver(SourceOf({"ab", "!", "cd"})), 0, 4));
  char buffer[4];
  EXPECT_EQ(stream->Read(buffer, sizeof(buffer), nullptr), static_cast<HRESULT>(kInjected));
  // "ab" had already been pulled when the read failed, yet it comes again because the position did
  // not move.
  EXPECT_EQ(Read(stream, 4), "abcd");
}

TEST(ComStream, CopiesTheBytesThatExistWhateverTheCount) {
  const struct {
    std::uint64_t count;
    std::string copied;
  } cases[] = {{0, ""}, {3, "bcd"}, {1ULL << 32, "bcde"}, {~0ULL, "bcde"}};
  for (const auto& [count, copied] : cases) {
    // The window claims far more than there is.
    const Stream stream = StreamOn(WindowOn(FileOver(SourceOf({"abc", "de"})), 0, 1ULL << 40), 1);
    const auto target = MemoryFile();
    ULARGE_INTEGER read{.QuadPart = kUntouched};
    ULARGE_INTEGER written{.QuadPart = kUntouched};
    EXPECT_EQ(stream->CopyTo(StreamOn(target).get(), {.QuadPart = count}, &read, &written), S_OK);
    EXPECT_EQ(ContentOf(target), copied);
    EXPECT_EQ(read.QuadPart, copied.size());
    EXPECT_EQ(written.QuadPart, copied.size());
  }
  const Stream read_only = StreamOn(FileOver(SourceOf({})));
  // A failure of the target reaches the caller, and both counts may be null.
  EXPECT_EQ(StreamOn(MemoryFile("a"))->CopyTo(read_only.get(), {.QuadPart = 1}, nullptr, nullptr),
            static_cast<HRESULT>(ErrorCode::kAccessRefused));
}

TEST(ComStream, FollowsTheRulesOfComAndItsCloneIsIndependent) {
  Stream stream = StreamOn(MemoryFile("abcd"), 1);
  for (const IID& iid : {__uuidof(IUnknown), __uuidof(IStream)}) {
    void* face = nullptr;
    ASSERT_EQ(stream->QueryInterface(iid, &face), S_OK);
    EXPECT_EQ(face, stream.get());
    // One reference left after Release shows that QueryInterface had added exactly one.
    EXPECT_EQ(stream->Release(), 1U);
  }
  // Starts out non-null, since COM requires a refused query to clear the pointer.
  void* refused = &stream;
  EXPECT_EQ(stream->QueryInterface(__uuidof(ISequentialStream), &refused), E_NOINTERFACE);
  EXPECT_EQ(refused, nullptr);

  IStream* raw = nullptr;
  ASSERT_EQ(stream->Clone(&raw), S_OK);
  const Stream clone(raw);
  EXPECT_EQ(Read(stream, 2), "bc");
  // The clone must keep the file by itself, and its position is still the 1 at which it was made,
  // although the original has read on.
  stream.reset();
  EXPECT_EQ(Read(clone, 9), "bcd");
  EXPECT_EQ(CodeOf([] { StreamOn(nullptr); }), DWORD{ERROR_INVALID_PARAMETER});
}

}  // namespace
}  // namespace test
