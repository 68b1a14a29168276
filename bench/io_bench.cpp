/*
 * Times bzip2 filters against single calls of libbz2, and times two tasks against themselves at a
 * tenth of the size to show how their cost grows. The bzip2 part makes a text, packs it piece by
 * piece, and unpacks the result through a source that hands it out in pieces. Compression has to
 * run first, because it leaves the packed bytes that the later steps read and compare with. The
 * growth tasks build their input when they are created, so only the work on it is timed.
 */
#define BZ_NO_STDIO
#include <bzlib.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "support/bench.h"
#include "support/bytes.h"
#include "zv/io/bz2.h"
#include "zv/io/memory.h"
#include "zv/io/zip.h"
#include "zv/runtime/create_object.h"

// With `BZ_NO_STDIO`, libbz2 leaves this function for the program to define and calls it when its
// internal state is broken. It must not return, hence the abort.
extern "C" void bz_internal_error(int) { std::abort(); }

namespace {

// libbz2 counts this in units of 100,000 bytes, so 9 means blocks of 900,000. Both sides must use
// the same value, or their packed bytes would differ.
constexpr int kBlockSize = 9;
constexpr std::size_t kPieceSize = 64 << 10;

class PieceSource : public Faces<Io::Source> {
 public:
  PieceSource(Binary content, std::size_t piece_size)
      : content_(std::move(content)), piece_size_(piece_size) {}

  bool IsEnd() override { return position_ >= content_.size(); }
  Binary Read() override {
    // Returns the slice at the old position and moves on by a full piece, even at the end. With
    // 100,000 bytes, the reads start at 0 and 65,536, the second yields the remaining 34,464, and
    // `position_` ends at 131,072. This relies on `Slice` to cut off at the end of the content.
    return content_.Slice(std::exchange(position_, position_ + piece_size_), piece_size_);
  }

 private:
  const Binary content_;
  const std::size_t piece_size_;
  std::size_t position_ = 0;
};

/// Compresses about as well as prose does.
Binary RandomWords(std::size_t size) {
  // The default seed makes the text the same in every run, so results can be compared.
  std::mt19937 random;
  std::vector<std::string> words(2000);
  for (std::string& word : words) {
    // Words have 2 to 9 letters. With the space after each, the text can exceed `size` by at most
    // 9 characters.
    for (auto letters = 2 + random() % 8; letters > 0; --letters) word += 'a' + random() % 26;
  }
  std::string text;
  while (text.size() < size) text += words[random() % words.size()] + ' ';
  return test::Bytes(text);
}

void Bz2() {
  const Binary content = RandomWords(4 << 20);
  Binary packed;
  const auto compress = [&] {
    const auto sink = Io::Memory::Sink::Create();
    const auto filter =
        Object::CreateObject<Io::Bz2::Compressor::Creator>()->Create(sink, kBlockSize);
    for (std::size_t at = 0; at < content.size(); at += kPieceSize) {
      filter->Write(content.Slice(at, kPieceSize));
    }
    filter->Terminate();
    // `bench::Compare` calls this task before the baseline, so `packed` is filled by the time the
    // baseline compares its own output with it.
    packed = sink->GetData();
  };
  const auto decompress = [&] {
    const auto filter = Object::CreateObject<Io::Bz2::Decompressor::Creator>()->Create(
        Make<PieceSource>(packed, kPieceSize), false);
    const std::uint8_t* expected = content.begin();
    while (!filter->IsEnd()) {
      const Binary piece = filter->Read();
      // The length is checked first, since `std::equal` would otherwise read past the end of the
      // content. The check after the loop catches output that is too short.
      bench::Require(std::ssize(piece) <= content.end() - expected &&
                     std::equal(piece.begin(), piece.end(), expected));
      expected += piece.size();
    }
    bench::Require(expected == content.end());
  };

  // The baselines convert everything in one call, into a buffer that is already there.
  std::vector<char> buffer(content.size());
  const auto directly = [&](const Binary& input, const Binary& expected, auto convert) {
    // Goes in as the capacity of the buffer and comes back as the length written.
    unsigned size = buffer.size();
    const int result = convert(buffer.data(), &size,
                               const_cast<char*>(reinterpret_cast<const char*>(input.data())));
    bench::Require(result == BZ_OK && size == expected.size() &&
                   std::memcmp(buffer.data(), expected.data(), size) == 0);
  };
  bench::Compare("bz2-compress", bench::kMilliseconds, 1, compress, [&] {
    directly(content, packed, [&](char* output, unsigned* size, char* input) {
      return BZ2_bzBuffToBuffCompress(output, size, input, content.size(), kBlockSize, 0, 0);
    });
  });
  bench::Compare("bz2-decompress", bench::kMilliseconds, 1, decompress, [&] {
    directly(packed, content, [&](char* output, unsigned* size, char* input) {
      return BZ2_bzBuffToBuffDecompress(output, size, input, packed.size(), 0, 0);
    });
  });
}

/// The low `size` bytes, little-endian as ZIP and Windows are.
Binary Field(std::uint32_t value, std::size_t size) { return {&value, size}; }

/// Returns a task that opens an archive of that many empty files, all in one folder.
std::function<void()> OpeningAnArchiveOf(int entries) {
  const auto archive = Object::CreateObject<Io::File>(Io::Memory::kFileClassId);
  const auto sink = archive->GetSink();
  // The 30 bytes of a local header, with 0x14 as the length of the name. Names must therefore stay
  // 20 characters long, as "docs/file-000000.txt" is. The directory record below carries the same
  // length.
  const Binary header = test::Hex("504B0304" + std::string(44, '0') + "1400 0000");
  const Binary record =
      test::Hex("504B0102" + std::string(48, '0') + "1400" + std::string(24, '0'));
  Binary directory;
  std::uint32_t offset = 0;
  for (int i = 0; i < entries; ++i) {
    const Binary name = test::Bytes(FormatNarrowString("docs/file-%06d.txt", i).view());
    sink->Write(header + name);
    directory += record + Field(offset, 4) + name;
    // Each entry takes 30 + 20 bytes, so entry 3 starts at 150. After the loop, `offset` is where
    // the directory starts, which the closing record needs.
    offset += header.size() + name.size();
  }
  // The counts are written in two bytes each, which limits `entries` to 65,535.
  sink->Write(directory + test::Hex("504B0506 0000 0000") + Field(entries, 2) + Field(entries, 2) +
              Field(directory.size(), 4) + Field(offset, 4) + Field(0, 2));
  // The archive is captured ready-made, and each call opens it anew and looks up its last entry.
  return [archive, last = BaseString::FromFormat(L"docs/file-%06d.txt", entries - 1)] {
    const auto path = Object::CreateObject<Io::Zip::PathFactory>()->CreatePath(archive, last);
    bench::Require(path->GetType() == Io::Path::Type::kFile);
  };
}

/// Returns a task that reads through a file over a source of that many pieces.
std::function<void()> ReadingThrough(std::size_t pieces) {
  static constexpr std::size_t kSmallPiece = 16;
  return [content = test::Noise(pieces * kSmallPiece)] {
    // The file and its source are new in each call, because a source can be read only once.
    const auto file = Object::CreateObject<Io::Memory::FileFactory>()->CreateFromSource(
        Make<PieceSource>(content, kSmallPiece));
    bench::Require(Io::Source::ReadAll(Io::File::MakeSource(file, 0, content.size())) == content);
  };
}

}  // namespace

void bench::Run() {
  Bz2();
  // The smaller task stands in as the baseline. A ratio near 10 means that the time grows in line
  // with the size, and one near 100 that it grows with its square.
  Compare("zip-open-growth", kMilliseconds, 1, OpeningAnArchiveOf(60'000),
          OpeningAnArchiveOf(6'000));
  Compare("file-on-source-growth", kMilliseconds, 1, ReadingThrough(100'000),
          ReadingThrough(10'000));
}
