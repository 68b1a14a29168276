/*
 * Checks how stored zip archives are read, listed, refused and served through the paths that
 * Io::Zip::PathFactory creates. Archives come either from the helpers at the top, which put
 * headers, directory records and the end record together byte by byte, or from the zip program and
 * Python run in a temporary folder. A test wraps such bytes in an Io::File, turns that into a path
 * with PathIn, and then lists or opens it. Faults in the structure surface in PathIn already,
 * while a wrong CRC surfaces when an entry is opened or its end is read. Offsets patched in the
 * tests rely on the helpers' layout: 30 bytes and the name, 46 bytes and the name, and 22 bytes.
 */
#include "zv/io/zip.h"

#include <windows.h>
// After <windows.h>, which it needs and does not include.
#include <psapi.h>

#include "streams.h"
#include "support/temp_folder.h"
#include "zv/framework/file_system.h"

namespace test {
namespace {

using Access = Io::Path::Access;
using IfExists = Io::Path::IfExists;
using IfMissing = Io::Path::IfMissing;
using Type = Io::Path::Type;
using Names = std::vector<BaseString>;

// For the archives that the zip program would never make.

/// Little-endian, in that many bytes; those beyond the eighth are zeros.
std::string Field(std::uint64_t value, std::size_t size) {
  std::string bytes(size, '\0');
  // The bound of eight keeps the shift below 64 bits, beyond which it would be undefined, so
  // Field(0, 12) is simply twelve zeros. A value too large for its field loses its upper bytes:
  // Field(0x12345, 2) gives 45 23.
  for (std::size_t i = 0; i < std::min<std::size_t>(size, sizeof(value)); ++i) {
    bytes[i] = static_cast<char>(value >> 8 * i);
  }
  return bytes;
}

/// Windows' own, which Wine has too.
std::uint32_t CrcOf(const std::string& data) {
  using Compute = DWORD(WINAPI*)(DWORD, const BYTE*, INT);
  // Looked up at the first call and kept for the later ones.
  static const auto compute = reinterpret_cast<Compute>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll"), "RtlComputeCrc32")));
  // The leading 0 starts a new checksum, so no data at all gives 0. The entries without content
  // rely on that.
  return compute(0, reinterpret_cast<const BYTE*>(data.data()), static_cast<INT>(data.size()));
}

/// Its CRC and sizes follow its data.
constexpr std::uint16_t kStreamed = 8;

/// A local header and its name.
std::string Header(const std::string& name, std::uint32_t size = 0, std::uint32_t crc = 0,
                   std::uint16_t flags = 0) {
  // The fields that tests patch lie at fixed offsets: flags at 6, CRC at 14, the stored size at
  // 18, the original size at 22, the name at 30. The six zeros from 8 on cover the method, where 0
  // means stored, and the time and date. Both sizes are the same, as stored data has only one.
  return "PK\3\4" + Field(20, 2) + Field(flags, 2) + Field(0, 6) + Field(crc, 4) + Field(size, 4) +
         Field(size, 4) + Field(name.size(), 2) + Field(0, 2) + name;
}

/// A record of the central directory.
std::string Record(const std::string& name, std::uint32_t size, std::uint32_t crc,
                   std::uint16_t flags, std::uint64_t offset) {
  // Here the flags lie at 8, the method at 10, the CRC at 16, the two sizes at 20 and 24, the
  // offset of the local header at 42 and the name at 46. An offset beyond 32 bits is cut to its
  // lower four bytes.
  return "PK\1\2" + Field(20, 2) + Field(20, 2) + Field(flags, 2) + Field(0, 6) + Field(crc, 4) +
         Field(size, 4) + Field(size, 4) + Field(name.size(), 2) + Field(0, 12) + Field(offset, 4) +
         name;
}

// The 22 bytes that close an archive: the disk numbers at 4, the two entry counts at 8 and 10, the
// size of the directory at 12, its offset at 16 and the length of the comment, here none, at 20.
// The arguments are written as given, so a test can make them disagree with the records.
std::string DirectoryEnd(std::size_t count, std::size_t size, std::uint64_t offset) {
  return "PK\5\6" + Field(0, 4) + Field(count, 2) + Field(count, 2) + Field(size, 4) +
         Field(offset, 4) + Field(0, 2);
}

// The end of an archive without entries. Its length also serves to find where the end record of a
// longer archive starts.
const std::string kDirectoryEnd = DirectoryEnd(0, 0, 0);

// The flags go into both the local header and the directory record. Only kStreamed changes the
// layout as well; other bits are just written down.
struct Stored {
  std::string name;
  std::string data;
  std::uint16_t flags = 0;
};

/// With a descriptor behind the data of each streamed entry, and that signature before it.
std::string ArchiveWith(const std::vector<Stored>& entries,
                        const std::string& descriptor_signature = "PK\7\x08") {
  std::string archive;
  std::string directory;
  for (const auto& [name, data, flags] : entries) {
    const std::uint32_t crc = CrcOf(data);
    const bool streamed = (flags & kStreamed) != 0;
    // This must come before the header is appended, because the size of the archive so far is the
    // offset of this entry. The record has the true CRC and size even where the local header has
    // zeros.
    directory += Record(name, data.size(), crc, flags, archive.size());
    archive += Header(name, streamed ? 0 : data.size(), streamed ? 0 : crc, flags) + data;
    if (streamed) {
      // A descriptor takes 16 bytes with the signature and 12 without. A streamed "a" with the
      // data "alpha" thus ends at 31 + 5 + 16 = 52, or at 48 with an empty signature.
      archive +=
          descriptor_signature + Field(crc, 4) + Field(data.size(), 4) + Field(data.size(), 4);
    }
  }
  // The directory starts where the entries end, so the size of the archive without the directory
  // is the directory's offset.
  return archive + directory + DirectoryEnd(entries.size(), directory.size(), archive.size());
}

// Entries without data, of which only the names matter. A name that ends in a slash makes a
// folder.
std::string ArchiveOf(const Pieces& names) {
  std::vector<Stored> entries;
  for (const std::string& name : names) entries.push_back({name, {}});
  return ArchiveWith(entries);
}

// Without a path, this is the root of the archive. The archive's structure is checked here, so
// tests for malformed archives need only this call.
FacePtr<Io::Path> PathIn(const FacePtr<Io::File>& archive, const BaseString& path = {}) {
  return Object::CreateObject<Io::Zip::PathFactory>()->CreatePath(archive, path);
}

FacePtr<Io::Path> RootOf(const Pieces& names) { return PathIn(MemoryFile(ArchiveOf(names))); }

FacePtr<Io::File> Open(const FacePtr<Io::Path>& path) {
  return path->OpenFile(Access::kRead, Access::kNone, IfExists::kOpen, IfMissing::kFail);
}

// An empty pattern lists every name. The tests compare the result with its order, which is that of
// the character codes and not that of the archive.
Names List(const FacePtr<Io::Path>& path, const BaseString& pattern = {},
           const FacePtr<Io::Folder::Filter>& filter = nullptr) {
  return path->OpenFolder(IfExists::kOpen, IfMissing::kFail)->Enumerate(pattern, filter);
}

void ExpectFailure(const std::function<void()>& action, const BaseString& text_code,
                   std::uint32_t code) {
  const Error error = ErrorOf(action);
  // Compares the whole list of layers, so an error with a further layer around it fails too, as
  // does an action that throws nothing.
  EXPECT_EQ(error.layers(), (std::vector<Error::Layer>{{code, text_code, L"zip"}}))
      << text_code << ", not " << error;
}

TEST(Zip, ReadsWhatTheProgramStores) {
  const TempFolder folder;
  const Binary big = Noise(100'000);
  folder.Write(L"in\\docs\\a.txt", Bytes("alpha"));
  folder.Write(L"in\\docs\\deep\\big.bin", big);
  folder.Write(L"in\\empty", {});
  folder.RunShell("cd in && mkdir hollow && printf beta >\"$(printf 'Z\\303\\251')\"");
  // With and without entries for folders, and with a descriptor behind each file's data.
  for (const std::string options : {"", "-D", "-fd"}) {
    SCOPED_TRACE(options);
    folder.RunShell("rm -f a.zip && cd in && zip -q -0 -r " + options + " ../a.zip .");
    const Binary archive = folder.Read(L"a.zip");
    // The same bytes once as a file in memory and once from a source that gives 7 bytes at a time,
    // so that the 30 bytes of a local header are spread over several pieces.
    for (const auto& file :
         {MemoryFile(Text(archive)), FileOver(Make<ScriptedSource>(archive, 7))}) {
      const auto root = PathIn(file);
      // "Z" comes before "d" because the order is by character code, in which capitals come first.
      Names top = {L"Z\u00e9", L"docs", L"empty"};
      // With -D the program stores no entries for folders. The empty one then leaves no trace,
      // while docs still shows up through the paths of its files.
      if (options != "-D") top.emplace_back(L"hollow");
      EXPECT_EQ(List(root), top);
      EXPECT_EQ(List(root->GetChild(L"docs")), (Names{L"a.txt", L"deep"}));
      EXPECT_EQ(ContentOf(Open(root->GetChild(L"Z\u00e9"))), "beta");
      EXPECT_EQ(ContentOf(Open(root->GetChild(L"empty"))), "");
      EXPECT_EQ(ContentOf(Open(PathIn(file, L"docs/a.txt"))), "alpha");
      EXPECT_EQ(Bytes(ContentOf(Open(PathIn(file, L"docs/deep/big.bin")))), big);
    }
  }
  // A thousand equal letters, because the program stores data that compression would not make
  // smaller, and this test needs method 8. One such entry makes PathIn refuse the archive, before
  // anything is opened.
  folder.Write(L"text", Bytes(std::string(1000, 'a')));
  folder.RunShell("zip -q -9 packed.zip text");
  ExpectFailure([&] { PathIn(MemoryFile(Text(folder.Read(L"packed.zip")))); },
                L"zip: text is compressed (method 8), only 'STORE' is supported",
                ErrorCode::kMalformed);
}

/// "path hex" for each file of the tree, in the order of their paths.
void ListFiles(const FacePtr<Io::Path>& path, Pieces& files) {
  if (path->GetType() == Type::kFile) {
    std::string line;
    // Drops the leading slash, which the names that Python gives do not have, and narrows each
    // character to one byte, so this works for ASCII names only.
    for (const wchar_t c : path->GetPath().view().substr(1)) line += static_cast<char>(c);
    files.push_back(line + " " + ToHex(Bytes(ContentOf(Open(path)))));
    return;
  }
  // Goes folder by folder, whereas Python's side sorts whole lines. The orders agree for the names
  // used here; a folder "a" next to a file "a.txt" would part them, since "." sorts before "/".
  for (const BaseString& name : List(path)) ListFiles(path->GetChild(name), files);
}

/// The same, as Python's zipfile reads the archive.
Pieces ZipfileFiles(const TempFolder& folder, const std::string& archive) {
  // Folders are left out since ListFiles gives no line for them. An empty file keeps the blank
  // behind its name in both lists.
  folder.RunShell(
      "python3 -c 'import sys, zipfile; z = zipfile.ZipFile(sys.argv[1]); print(\"\\n\""
      ".join(sorted(i.filename + \" \" + z.read(i).hex() for i in z.infolist() if not "
      "i.is_dir())))' " +
      archive + " >listing");
  Pieces files;
  std::string line;
  for (const char c : Text(folder.Read(L"listing"))) {
    if (c != '\n') {
      // A line counts only once its newline comes, which print adds to the last one too. An
      // archive without files prints a lone newline, which the check for an empty line drops.
      line += c;
    } else if (!line.empty()) {
      files.push_back(std::exchange(line, {}));
    }
  }
  return files;
}

// Python's reader is the reference: each archive must give the same names and contents as it does.
// The sixteen dashes at the start of carrier are as long as a descriptor with its signature, 4 + 3
// * 4 bytes, so the forged header stands exactly where an entry of size zero and its descriptor
// would end.
TEST(Zip, ReadsEveryEntryAsZipfileDoes) {
  const TempFolder folder;
  // Where a reader that trusted the local sizes of a streamed entry would look for the next one.
  folder.Write(L"in\\carrier", Bytes(std::string(16, '-') + Header("forged.txt", 7) + "planted"));
  folder.Write(L"in\\docs\\a.txt", Bytes("alpha"));
  folder.Write(L"in\\empty", {});
  folder.Write(L"in\\noise", Noise(3000));
  folder.Write(L"writer.py",
               Bytes("import os, sys, zipfile\n"
                     "z = zipfile.ZipFile(sys.stdout.buffer if sys.argv[1] == '-' else "
                     "sys.argv[1], 'w')\n"
                     "for name in ['carrier', 'docs/a.txt', 'empty', 'noise']:\n"
                     "  z.write(os.path.join('in', name), name)\n"
                     "z.close()\n"));
  // To a pipe, Python streams: flag bit 3, and neither CRC nor sizes before the data.
  folder.RunShell(
      "python3 writer.py seekable.zip && python3 writer.py - | cat >streamed.zip && python3 -c "
      "'import zipfile; assert all(i.flag_bits & 8 for i in "
      "zipfile.ZipFile(\"streamed.zip\").infolist())' && cd in && zip -q -0 -r ../plain.zip . && "
      "zip -q -0 -r -fd ../descriptors.zip .");
  // Two layouts made by hand: descriptors without a signature, one of them behind an empty entry
  // and so nothing but twelve zeros, and a descriptor with a signature that is followed by an
  // ordinary entry.
  const std::string hand_made[][2] = {
      {"bare.zip", ArchiveWith({{"a", "alpha", kStreamed}, {"b", "", kStreamed}}, "")},
      {"signed.zip", ArchiveWith({{"a", "alpha", kStreamed}, {"b", "beta"}})},
  };
  for (const auto& [name, archive] : hand_made) {
    folder.Write(BaseString::FromNarrow(name.c_str()), Bytes(archive));
  }
  for (const std::string archive :
       {"seekable.zip", "streamed.zip", "plain.zip", "descriptors.zip", "bare.zip", "signed.zip"}) {
    SCOPED_TRACE(archive);
    const Pieces expected = ZipfileFiles(folder, archive);
    const Binary bytes = folder.Read(BaseString::FromNarrow(archive.c_str()));
    for (const auto& file : {MemoryFile(Text(bytes)), FileOver(Make<ScriptedSource>(bytes, 7))}) {
      Pieces files;
      ListFiles(PathIn(file), files);
      EXPECT_EQ(files, expected);
    }
  }
}

// The archive has 211 bytes: a.txt from 0 to 40, b from 40 to 91, the directory's records at 91
// and 142, and the end record at 189. Each case changes one thing in the directory or the end
// record and leaves the entries alone, so what is refused is the disagreement and not a damaged
// entry.
TEST(Zip, RefusesADirectoryThatTellsAnotherStory) {
  const std::string two = ArchiveWith({{"a.txt", "alpha"}, {"b", "beta", kStreamed}});
  const std::size_t b_at = Header("a.txt").size() + 5;
  // Counted from the end: 211 less 22 for the end record, two records of 46 bytes and the six
  // letters of both names gives 91.
  const std::size_t directory_at = two.size() - kDirectoryEnd.size() - 2 * 46 - 6;
  const std::size_t b_record_at = directory_at + 46 + 5;
  const std::size_t end_at = two.size() - kDirectoryEnd.size();
  // Overwrites in place, so the length stays and the offsets above remain valid for every case.
  const auto changed = [&](std::size_t at, const std::string& bytes) {
    return two.substr(0, at) + bytes + two.substr(at + bytes.size());
  };
  // Takes bytes out, which moves all that follows. The case that uses it therefore cuts the old
  // end record off and writes a new one.
  const auto without = [&](std::size_t at, std::size_t size) {
    return two.substr(0, at) + two.substr(at + size);
  };
  const struct {
    std::string archive;
    const wchar_t* text_code;
  } cases[] = {
      {changed(directory_at + 8, Field(1, 2)), L"zipfmt: dir-mismatch(a.txt)"},  // encrypted
      {changed(b_record_at + 8, Field(kStreamed | 1, 2)), L"zipfmt: dir-mismatch(b)"},
      {changed(directory_at + 16, Field(0, 4)), L"zipfmt: dir-mismatch(a.txt)"},  // CRC
      {changed(directory_at + 20, Field(4, 4)), L"zipfmt: dir-mismatch(a.txt)"},  // size
      {changed(b_record_at + 20, Field(3, 4)), L"zipfmt: dir-mismatch(b)"},
      {changed(directory_at + 46, "A"), L"zipfmt: dir-mismatch(a.txt)"},            // name
      {changed(b_record_at + 42, Field(b_at + 1, 4)), L"zipfmt: dir-mismatch(b)"},  // offset
      {changed(b_record_at + 46, "c"), L"zipfmt: dir-mismatch(b)"},
      {changed(b_record_at + 10, Field(8, 2)), L"zipfmt: dir-mismatch(b)"},  // method
      // Only the first entry listed, or only the second.
      {without(b_record_at, 47).substr(0, end_at - 47) + DirectoryEnd(1, 51, directory_at),
       L"zipfmt: dir-mismatch(b)"},
      {two.substr(0, directory_at) + two.substr(b_record_at, 47) +
           DirectoryEnd(1, 47, directory_at),
       L"zipfmt: dir-mismatch(a.txt)"},
      {changed(end_at + 8, Field(1, 2) + Field(1, 2)), L"zipfmt: rd-dir(1)"},
      {changed(end_at + 4, Field(1, 2)), L"zipfmt: bad-dir-end"},  // another disk
      {changed(end_at + 16, Field(directory_at - 1, 4)), L"zipfmt: bad-dir-end"},
      {changed(end_at + 20, Field(1, 2)), L"zipfmt: no-dir-end"},  // a comment cut off
      {two.substr(0, end_at), L"zipfmt: no-dir-end"},
  };
  for (const auto& bad : cases) {
    ExpectFailure([&] { PathIn(MemoryFile(bad.archive)); }, bad.text_code, ErrorCode::kMalformed);
  }
  // The unchanged archive is accepted, which shows that the refusals above come from the changes.
  EXPECT_EQ(List(PathIn(MemoryFile(two))), (Names{L"a.txt", L"b"}));
  // Cut anywhere, it is refused: nothing else of it says where it should end.
  for (std::size_t size = 0; size < two.size(); ++size) {
    // Only the code is compared, because the text depends on where the cut falls. The loop stops
    // one byte short of the whole archive, which is valid.
    EXPECT_EQ(CodeOf([&] { PathIn(MemoryFile(two.substr(0, size))); }), ErrorCode::kMalformed)
        << size;
  }
}

TEST(Zip, ADamagedEntryFailsBeforeItsLastByteIsServed) {
  const TempFolder folder;
  folder.Write(L"a.txt", Noise(5000));
  folder.Write(L"writer.py", Bytes("import sys, zipfile\n"
                                   "z = zipfile.ZipFile(sys.stdout.buffer, 'w')\n"
                                   "z.write('a.txt')\n"
                                   "z.close()\n"));
  folder.RunShell("zip -q -0 plain.zip a.txt && python3 writer.py | cat >streamed.zip");
  for (const char* name : {"plain.zip", "streamed.zip"}) {
    SCOPED_TRACE(name);
    const std::string sound = Text(folder.Read(BaseString::FromNarrow(name)));
    std::string damaged = sound;
    // Flips one bit near the middle of the 5000 bytes. Extra fields that a program puts behind the
    // name move the data by a few bytes, and the position still falls inside it.
    damaged[Header("a.txt").size() + 2500] ^= 1;
    folder.Write(L"damaged.zip", Bytes(damaged));
    // Python's reader finds it too.
    folder.RunShell(
        "python3 -c 'import zipfile; assert zipfile.ZipFile(\"damaged.zip\").testzip() == "
        "\"a.txt\"'");
    for (const auto& [archive, is_damaged] : {std::pair(sound, false), std::pair(damaged, true)}) {
      const auto path = PathIn(MemoryFile(archive), L"a.txt");
      const BaseString failure = is_damaged ? L"zipfmt: bad-crc(a.txt)" : L"";
      // In order; the end first, then the rest; and all but the end, which is not checked yet.
      EXPECT_EQ(TextCodeOf([&] { ContentOf(Open(path)); }), failure);
      const auto entry = Open(path);
      // Only byte 4999 is there to be read, yet serving the last byte requires the checksum of the
      // whole entry.
      EXPECT_EQ(TextCodeOf([&] { entry->Read(4999, 10); }), failure);
      // The same opened entry as above, so once the check has failed, the part that does not touch
      // the end is refused as well. A newly opened entry still gives that part, as the next line
      // shows.
      EXPECT_EQ(TextCodeOf([&] { entry->Read(0, 4999); }), failure);
      EXPECT_EQ(Open(path)->Read(0, 4999).size(), 4999U);
    }
  }
  // No read reaches the end of an empty entry, so it is checked when it is opened.
  std::string empty = ArchiveWith({{"e", ""}});
  // Offset 14 is the CRC in the local header, and 31 + 16 = 47 is the CRC in the directory record,
  // which follows at once as there is no data. Both become 1 so that they agree with each other;
  // changing one alone would be refused as a mismatch with the directory. The CRC of nothing is 0,
  // so the check at opening fails.
  for (const std::size_t at : {std::size_t{14}, Header("e").size() + 16}) {
    empty.replace(at, 4, Field(1, 4));
  }
  ExpectFailure([&] { Open(PathIn(MemoryFile(empty), L"e")); }, L"zipfmt: bad-crc(e)",
                ErrorCode::kMalformed);
}

TEST(Zip, RefusesAStoredEntryWhoseTwoSizesDiffer) {
  const TempFolder folder;
  folder.Write(L"a.txt", Bytes("0123456789"));
  folder.Write(L"writer.py", Bytes("import sys, zipfile\n"
                                   "z = zipfile.ZipFile(sys.stdout.buffer, 'w')\n"
                                   "z.write('a.txt')\n"
                                   "z.close()\n"));
  // The sizes in the local header and the directory; in all three with a descriptor; and in the
  // directory and the descriptor alone, with zeros in the local header.
  folder.RunShell(
      "zip -q -0 plain.zip a.txt && zip -q -0 -fd descriptors.zip a.txt && python3 writer.py | "
      "cat >streamed.zip");
  for (const char* name : {"plain.zip", "descriptors.zip", "streamed.zip"}) {
    SCOPED_TRACE(name);
    const std::string sound = Text(folder.Read(BaseString::FromNarrow(name)));
    // The original size lies at 22 in the local header, at 24 in the directory record and at 12 in
    // a descriptor that has a signature. The stored sizes, four bytes before each of these, stay
    // at 10.
    std::vector<std::size_t> original_sizes = {22, sound.find("PK\1\2") + 24};
    if (const std::size_t at = sound.find("PK\7\x08"); at != std::string::npos) {
      original_sizes.push_back(at + 12);
    }
    // The CRC stays that of all ten bytes.
    for (const std::uint32_t original : {0U, 5U, 20U}) {
      SCOPED_TRACE(original);
      std::string changed = sound;
      int fields = 0;
      for (const std::size_t at : original_sizes) {
        // Skips a field that does not hold 10, such as the zeros in a streamed local header, which
        // must stay as they are. At least two fields have to change, or the archive would not be
        // the one this test is about.
        if (changed.compare(at, 4, Field(10, 4)) != 0) continue;
        changed.replace(at, 4, Field(original, 4));
        ++fields;
      }
      EXPECT_GE(fields, 2);
      folder.Write(L"changed.zip", Bytes(changed));
      // Has unzip confirm that the changed archive has just this contradiction, so the positions
      // patched above are the right ones.
      folder.RunShell("unzip -t changed.zip | grep -q 'ucsize " + std::to_string(original) +
                      " <> csize 10 for STORED entry'");
      for (const auto& file :
           {MemoryFile(changed), FileOver(Make<ScriptedSource>(Bytes(changed), 7))}) {
        ExpectFailure([&] { PathIn(file, L"a.txt"); }, L"zipfmt: size-mismatch(a.txt)",
                      ErrorCode::kMalformed);
      }
    }
    EXPECT_EQ(ContentOf(Open(PathIn(MemoryFile(sound), L"a.txt"))), "0123456789");
  }
}

// Octal 202 and 212 are é and è in code page 437, and neither is valid UTF-8 at the end of a name.
// Reading them as UTF-8 with replacements would make the two names equal.
TEST(Zip, NamesWithoutTheUtf8FlagThatAreNotUtf8AreCodePage437) {
  const TempFolder folder;
  // As older programs stored them: two names that differ in one accented letter, and one made of
  // every byte of the upper half. The zip program keeps the bytes and sets no flag for UTF-8.
  folder.RunShell(
      "mkdir in && cd in && printf a >\"$(printf 'caf\\202')\" && printf b >\"$(printf "
      "'caf\\212')\" && printf c >\"$(python3 -c 'import sys; "
      "sys.stdout.buffer.write(bytes(range(128, 256)))')\" && zip -q -0 ../a.zip * && cd .. && "
      "rm -r in");
  // Python's reader decodes such names as code page 437. Each line: the content, a blank, the name.
  folder.RunShell(
      "python3 -c 'import zipfile; z = zipfile.ZipFile(\"a.zip\"); assert all(i.flag_bits == 0 "
      "for i in z.infolist()); print(\"\\n\".join(z.read(n).decode() + \" \" + n for n in "
      "sorted(z.namelist())))' >names");
  const Binary listing = folder.Read(L"names");
  const BaseString lines = BaseString::FromUtf8(listing.data(), listing.size());
  const auto root = PathIn(MemoryFile(Text(folder.Read(L"a.zip"))));
  Names names;
  // Takes one line at a time, such as "a café": the first letter is the content of the entry and
  // the name starts at the third. The minimum covers a last line without a newline, where there is
  // one character less to remove.
  for (std::wstring_view rest = lines.view(); rest.size() > 2;) {
    const std::wstring_view line = rest.substr(0, rest.find(L'\n'));
    rest.remove_prefix(std::min(line.size() + 1, rest.size()));
    // A view into the listing is not terminated, so the name is copied into a string first to get
    // a pointer that ends where the line does.
    names.emplace_back(std::wstring(line.substr(2)).c_str());
    EXPECT_EQ(ContentOf(Open(root->GetChild(names.back()))), std::string(1, line[0]));
  }
  EXPECT_EQ(names.size(), 3U);
  // Python sorts by code point and the folder by character code. The characters of this code page
  // all fit into one UTF-16 unit, so the orders are the same.
  EXPECT_EQ(List(root), names);
}

TEST(Zip, AnEntryNeverChangesTheArchive) {
  const TempFolder folder;
  folder.Write(L"a.txt", Bytes("alpha"));
  folder.RunShell("zip -q -0 a.zip a.txt && cp a.zip before.zip");
  // Opened for writing as well, so that the refusals below come from the entry and not from an
  // archive that could not be written anyway.
  const auto archive =
      Object::CreateObject<Io::Fs::PathFactory>()
          ->CreatePath(Io::Fs::PathFactory::Kind::kText, Value(folder.PathOf(L"a.zip")), true)
          ->OpenFile(Access::kReadWrite, Access::kRead, IfExists::kOpen, IfMissing::kFail);
  ASSERT_EQ(archive->GetCapabilities(), Io::File::kReadable | Io::File::kWritable);
  const auto entry = Open(PathIn(archive, L"a.txt"));
  EXPECT_EQ(entry->GetCapabilities(), Io::File::kReadable);
  ExpectFailure([&] { entry->Write(0, Bytes("omega")); }, L"zip-rd-only(wr)", ErrorCode::kInternal);
  // At 5, the entry's end, a write would append instead of overwrite, and is refused in the same
  // way.
  ExpectFailure([&] { entry->Write(5, Bytes("!")); }, L"zip-rd-only(wr)", ErrorCode::kInternal);
  ExpectFailure([&] { entry->SetSize(0); }, L"zip-rd-only(sl)", ErrorCode::kInternal);
  EXPECT_EQ(TextCodeOf([&] { entry->GetSink()->Write(Bytes("omega")); }), L"sink-on-nonwfile");
  entry->Flush();
  EXPECT_EQ(ContentOf(entry), "alpha");
  // A change still held back by the archive's file would reach the disk here, before cmp compares
  // it with the copy.
  archive->Flush();
  folder.RunShell("cmp a.zip before.zip");
}

// Encryption concerns only the entry that has it: the archive opens, the name is listed with its
// type, the plain neighbour can be read, and the error comes only when the encrypted entry itself
// is opened.
TEST(Zip, AnEncryptedEntryIsListedButNotServed) {
  const TempFolder folder;
  folder.Write(L"in\\plain.txt", Bytes("open"));
  folder.Write(L"in\\d\\secret.txt", Bytes("hidden"));
  folder.RunShell(
      "cd in && zip -q -0 ../a.zip plain.txt && zip -q -0 -P secret ../a.zip d/secret.txt");
  const auto root = PathIn(MemoryFile(Text(folder.Read(L"a.zip"))));
  EXPECT_EQ(List(root), (Names{L"d", L"plain.txt"}));
  EXPECT_EQ(List(root->GetChild(L"d")), Names{L"secret.txt"});
  EXPECT_EQ(root->GetChild(L"d/secret.txt")->GetType(), Type::kFile);
  EXPECT_EQ(ContentOf(Open(root->GetChild(L"plain.txt"))), "open");
  ExpectFailure([&] { Open(root->GetChild(L"d/secret.txt")); },
                L"zip: d/secret.txt is encrypted, only plain entries are supported",
                ErrorCode::kMalformed);
}

// For encrypted entries behind flag bit 3, the values in the local header may differ from those in
// the directory without the archive being refused. The Python check makes sure that each archive
// really has such an entry, by comparing the three numbers from offset 14 of its local header with
// the directory.
TEST(Zip, AnEncryptingWriterThatStreamsLeavesItsPlainEntriesReadable) {
  const TempFolder folder;
  folder.Write(L"in\\a.txt", Bytes("open"));
  folder.Write(L"in\\d\\secret.txt", Bytes("hidden"));
  // Behind flag bit 3, the zip program puts a check value of its own where the CRC goes, and the
  // original sizes where the stored ones go, both of which the directory has right.
  folder.RunShell(
      "cd in && zip -q -0 -fd -P pw ../descriptors.zip a.txt d/secret.txt && "
      "zip -q -0 -P pw - a.txt d/secret.txt | cat >../piped.zip && "
      "zip -q -0 -fd ../mixed.zip a.txt && zip -q -0 -fd -P pw ../mixed.zip d/secret.txt && "
      "cd .. && for a in descriptors piped mixed; do unzip -q -t -P pw $a.zip >/dev/null; done && "
      "python3 -c 'import struct, sys, zipfile\n"
      "for name in sys.argv[1:]:\n"
      "  data = open(name, \"rb\").read()\n"
      "  assert any(i.flag_bits & 9 == 9 and struct.unpack_from(\"<III\", data, i.header_offset + "
      "14) != (i.CRC, i.compress_size, i.file_size) for i in zipfile.ZipFile(name).infolist())' "
      "descriptors.zip piped.zip mixed.zip");
  const struct {
    const char* archive;
    // In mixed.zip, a.txt was added without a password, before the encrypted entry.
    bool a_is_plain;
  } cases[] = {{"descriptors.zip", false}, {"piped.zip", false}, {"mixed.zip", true}};
  for (const auto& [archive, a_is_plain] : cases) {
    SCOPED_TRACE(archive);
    const Binary bytes = folder.Read(BaseString::FromNarrow(archive));
    for (const auto& file : {MemoryFile(Text(bytes)), FileOver(Make<ScriptedSource>(bytes, 7))}) {
      FacePtr<Io::Path> root;
      // The path is assigned inside the action, so after an error it is still null. Skipping the
      // rest avoids using it and lets the other archives be tried.
      if (const Error error = ErrorOf([&] { root = PathIn(file); }); !error.empty()) {
        ADD_FAILURE() << error;
        continue;
      }
      EXPECT_EQ(List(root), (Names{L"a.txt", L"d"}));
      EXPECT_EQ(root->GetChild(L"d/secret.txt")->GetType(), Type::kFile);
      ExpectFailure([&] { Open(root->GetChild(L"d/secret.txt")); },
                    L"zip: d/secret.txt is encrypted, only plain entries are supported",
                    ErrorCode::kMalformed);
      if (a_is_plain) {
        EXPECT_EQ(ContentOf(Open(root->GetChild(L"a.txt"))), "open");
      } else {
        ExpectFailure([&] { Open(root->GetChild(L"a.txt")); },
                      L"zip: a.txt is encrypted, only plain entries are supported",
                      ErrorCode::kMalformed);
      }
    }
  }
}

TEST(Zip, ReportsWhatIsWrongWithAnArchive) {
  // The number in unexp-sig is the four bytes found, read as little-endian: "ABCD" is 41 42 43 44
  // and gives 44434241. It is zero when fewer than four bytes are left. In rd-hdr stands the
  // number of bytes that were there, 29 of 30, but in rd-fn the length that the header announces,
  // 3, of which two bytes were there.
  const struct {
    std::string archive;
    const wchar_t* text_code;
    // Broken bytes are malformed; names that contradict each other, such as a file that is also a
    // folder, are reported as internal.
    std::uint32_t code = ErrorCode::kMalformed;
  } cases[] = {
      {"", L"zipfmt: unexp-sig(00000000)"},
      {"PK\5", L"zipfmt: unexp-sig(00000000)"},
      {"ABCD", L"zipfmt: unexp-sig(44434241)"},
      {Header("a"), L"zipfmt: unexp-sig(00000000)"},
      {Header("a").substr(0, 29), L"zipfmt: rd-hdr(29)"},
      {Header("abc").substr(0, 32), L"zipfmt: rd-fn(3)"},
      // Behind a program's stub, and with bytes between two entries.
      {std::string("MZ\x90\0", 4) + ArchiveOf({"a"}), L"zipfmt: unexp-sig(00905a4d)"},
      {ArchiveOf({"a", "b"}).insert(Header("a").size(), "junk"), L"zipfmt: unexp-sig(6b6e756a)"},
      // In 32 bits, this size would lead back to the same header.
      {Header("a/", -32) + kDirectoryEnd, L"zipfmt: unexp-sig(00000000)"},
      {ArchiveOf({"d/a", "d/a"}), L"zipfmt: file-dup(/d/a)", ErrorCode::kInternal},
      {ArchiveOf({"a/", "a"}), L"zipfmt: file-dup(/a)", ErrorCode::kInternal},
      {ArchiveOf({"d/a", "d/a/b/c"}), L"zipfmt: file-and-dir(/d/a)", ErrorCode::kInternal},
  };
  for (const auto& bad : cases) {
    ExpectFailure([&] { PathIn(MemoryFile(bad.archive)); }, bad.text_code, bad.code);
  }
  // The source fails when the header after the first entry is wanted. Its error must come through
  // with its own code instead of being taken for the end of the data.
  EXPECT_EQ(CodeOf([] { PathIn(FileOver(SourceOf({Header("a"), "!"}))); }), kInjected);
}

TEST(Zip, DataBeyond32BitOffsetsIsMalformed) {
  // Two entries with nothing but the first one's unread data between them.
  struct HugeArchive : RefusingFile {
    // The members are set in the order of their declaration, which matters here: second_at needs
    // the length of first, and rest needs second_at.
    explicit HugeArchive(std::uint32_t size)
        : RefusingFile(kReadable, {}),
          first(Header("a", size)),
          second_at(first.size() + size),
          rest(Header("b") + Record("a", size, 0, 0, 0) + Record("b", 0, 0, 0, second_at)) {
      // So far rest holds the second local header and the two records, so the size of the
      // directory is all of it but that header, and its offset is right behind the header.
      rest += DirectoryEnd(2, rest.size() - Header("b").size(), second_at + Header("b").size());
    }
    std::uint64_t GetSize() override { return second_at + rest.size(); }
    // Makes the zeros between the two headers only as they are asked for, so nearly 4 GB need no
    // memory. A read that starts in one of the three parts ends with that part at the latest, and
    // may give less than was asked for.
    Binary Read(std::uint64_t position, std::uint32_t count) override {
      if (position < first.size()) return Bytes(first).Slice(position, count);
      if (position < second_at) {
        return Bytes(std::string(std::min<std::uint64_t>(count, second_at - position), '\0'));
      }
      return Bytes(rest).Slice(position - second_at, count);
    }
    const std::string first;
    const std::uint64_t second_at;
    std::string rest;
  };
  // Both headers take 31 bytes, so this is 0xFFFFFFC0. The second header then starts at 0xFFFFFFDF
  // and ends at 0xFFFFFFFE, the highest offset that is accepted. One byte more moves that to
  // 0xFFFFFFFF, which is refused.
  const std::uint32_t largest = 0xFFFFFFFE - 2 * Header("a").size();
  EXPECT_EQ(PathIn(Make<HugeArchive>(largest), L"b")->GetType(), Type::kFile);
  for (const std::uint32_t size : {largest + 1, 0xFFFFFFFF}) {
    ExpectFailure([&] { PathIn(Make<HugeArchive>(size)); }, L"zipfmt: big-offset(b)",
                  ErrorCode::kMalformed);
  }
}

TEST(Zip, DeepNestingExhaustsNeitherStackNorMemory) {
  std::string name;
  // The name has 60,001 bytes and has to fit the 16-bit length in the headers, which allows at
  // most 32,767 levels of this kind.
  for (int depth = 0; depth < 30'000; ++depth) name += "d/";
  name += "f";
  const auto memory_in_use = [] {
    PROCESS_MEMORY_COUNTERS counters{};
    EXPECT_TRUE(K32GetProcessMemoryInfo(GetCurrentProcess(), &counters, sizeof(counters)));
    return counters.WorkingSetSize;
  };
  const std::size_t before = memory_in_use();
  const auto path = RootOf({name})->GetChild(BaseString::FromNarrow(name.c_str()));
  // The path is still held here, so its tree counts. If each folder kept its full path, this would
  // come to about 900 million characters, far beyond the 100 MiB allowed.
  EXPECT_LT(memory_in_use(), before + (100 << 20));
  EXPECT_EQ(List(path->GetParent()), Names{L"f"});
  // The text of the error contains the whole path of the file, so putting it together has to cope
  // with the depth too.
  EXPECT_EQ(TextCodeOf([&] {
              RootOf({name, name});
            }),
            BaseString(L"zipfmt: file-dup(") + path->GetPath() + L")");
}

TEST(Zip, PathsAreNormalised) {
  // The cases start from /a and not from the root, so that relative and absolute children give
  // different results.
  const auto folder = RootOf({"a/", "a/b", "c"})->GetChild(L"a");
  const struct {
    const wchar_t *child, *path, *name, *parent;
    Type type;
  } cases[] = {
      {L"b", L"/a/b", L"b", L"/a", Type::kFile},
      {L"", L"/a", L"a", L"/", Type::kFolder},
      {L"/a/./b/", L"/a/b", L"b", L"/a", Type::kFile},
      {L"//c", L"/c", L"c", L"/", Type::kFile},
      {L"x/y/../../../c", L"/c", L"c", L"/", Type::kFile},
      {L"..", L"/", L"", L"", Type::kFolder},
      {L"B", L"/a/B", L"B", L"/a", Type::kNothing},
      {L"b/c", L"/a/b/c", L"c", L"/a/b", Type::kNothing},
      {L"x/b", L"/a/x/b", L"b", L"/a/x", Type::kNothing},
  };
  // Dots are resolved in the text alone, so x/y/../../../c leads to /c although there is no x. A
  // path may name something that does not exist, or something below a file; its type is then
  // kNothing. Case matters: B is not b.
  for (const auto& expected : cases) {
    const auto path = folder->GetChild(expected.child);
    EXPECT_EQ(path->GetPath(), expected.path);
    EXPECT_EQ(path->GetName(), expected.name);
    // The root has no parent, which the table writes as an empty string.
    EXPECT_EQ(path->GetParent() ? path->GetParent()->GetPath() : L"", expected.parent);
    EXPECT_EQ(path->GetType(), expected.type) << expected.child;
    EXPECT_EQ(path->GetRoot()->GetPath(), L"/");
  }
  // From /a, one step up is the root, and a second one is an error instead of staying there.
  EXPECT_EQ(TextCodeOf([&] { folder->GetChild(L"../.."); }), L"zip-bad-path(/a/../..)");
  EXPECT_EQ(List(RootOf({})), Names{});
  // The explicit length keeps the NUL within the name, which is then listed only up to it. The
  // names "/a" and "" together show up as one item with an empty name.
  EXPECT_EQ(List(RootOf({"/a", "", std::string("b\0c", 3)})), (Names{L"", L"b"}));
}

TEST(Zip, OnlyWhatIsThereOpensAndNothingChanges) {
  const auto root = RootOf({"d/f"});
  // A path of the other type counts as not there: d/f wanted as a folder is refused like something
  // to be created, and d wanted as a file is not found. The texts are compared exactly, including
  // the blank after the comma that replacing has and creating has not.
  const struct {
    const wchar_t* path;
    Type as;
    IfExists if_exists;
    IfMissing if_missing;
    const wchar_t* text_code;
    std::uint32_t code = ErrorCode::kInternal;
  } cases[] = {
      {L"d/f", Type::kFile, IfExists::kFail, IfMissing::kCreate, L"zip-path-exists(/d/f)"},
      {L"d", Type::kFolder, IfExists::kReplace, IfMissing::kFail, L"zip-rd-only(cr, /d)"},
      {L"x", Type::kFile, IfExists::kOpen, IfMissing::kCreate, L"zip-rd-only(cr,/x)"},
      {L"d/f", Type::kFolder, IfExists::kFail, IfMissing::kCreate, L"zip-rd-only(cr,/d/f)"},
      {L"d", Type::kFile, IfExists::kOpen, IfMissing::kFail, L"zip-no-path(/d)",
       ErrorCode::kNotFound},
  };
  for (const auto& wish : cases) {
    const auto open = [&] {
      const auto path = root->GetChild(wish.path);
      if (wish.as == Type::kFolder) {
        path->OpenFolder(wish.if_exists, wish.if_missing);
      } else {
        path->OpenFile(Access::kRead, Access::kNone, wish.if_exists, wish.if_missing);
      }
    };
    ExpectFailure(open, wish.text_code, wish.code);
  }

  const auto file = root->GetChild(L"d/f");
  for (const Access access : {Access::kWrite, Access::kReadWrite}) {
    EXPECT_EQ(
        TextCodeOf([&] { file->OpenFile(access, access, IfExists::kOpen, IfMissing::kFail); }),
        L"zip-rd-only(gd)");
  }
  EXPECT_EQ(file->GetAttributes(), 0U);
  EXPECT_EQ(TextCodeOf([&] { file->SetAttributes(0); }), L"zip-rd-only(st)");
  EXPECT_EQ(TextCodeOf([&] { file->Delete(); }), L"zip-rd-only(dl)");
  // Deleting what is not there succeeds, as there is nothing to change.
  EXPECT_EQ(TextCodeOf([&] { root->GetChild(L"x")->Delete(); }), L"");
}

TEST(Zip, AnEntryCutShortIsClippedToWhatIsLeftAndReadsAsDamaged) {
  const auto archive = MemoryFile(ArchiveWith({{"a", "12345"}}));
  const auto path = PathIn(archive, L"a");
  const auto whole = Open(path);
  // Leaves the header and two of the five bytes. The path was created before the cut, so the
  // directory, which is now gone, is not needed again.
  archive->SetSize(Header("a").size() + 2);
  // The entry's own size, where nothing comes any more.
  EXPECT_EQ(whole->GetSize(), 5U);
  ExpectFailure([&] { ContentOf(whole); }, L"zipfmt: bad-crc(a)", ErrorCode::kMalformed);
  // An entry opened after the cut takes the shorter size, but its CRC is still that of all five
  // bytes, so reading to its end fails as well.
  const auto clipped = Open(path);
  EXPECT_EQ(clipped->GetSize(), 2U);
  ExpectFailure([&] { ContentOf(clipped); }, L"zipfmt: bad-crc(a)", ErrorCode::kMalformed);
  archive->SetSize(1);
  // Now nothing of the data is left. Such an entry counts as empty, and those are checked at
  // opening, so no read is needed to fail.
  ExpectFailure([&] { Open(path); }, L"zipfmt: bad-crc(a)", ErrorCode::kMalformed);
}

TEST(Zip, FoldersAreListedByPatternAndFilter) {
  // The names are given in exactly the reverse of the expected order, so a listing in the order of
  // the archive would fail.
  const auto root =
      RootOf({"readme", "ab/", "a.txt.bak", "a.txt", "a.b.txt", "a", "B.TXT", ".txt"});
  const Names all = {L".txt", L"B.TXT", L"a", L"a.b.txt", L"a.txt", L"a.txt.bak", L"ab", L"readme"};
  // The rules are those of old file patterns: "*.*" also takes names without a dot, "*" alone
  // takes only those, "a.*" includes "a", and "?" may stand for nothing but not for a dot. The
  // whole name must match, and case counts, so "*.txt" leaves B.TXT out. "*e" finds nothing,
  // although readme ends in that letter.
  const struct {
    const wchar_t* pattern;
    Names names;
  } cases[] = {
      {L"", all},
      {L"*.*", all},
      {L"*", {L"a", L"ab", L"readme"}},
      {L"*.txt", {L".txt", L"a.b.txt", L"a.txt"}},
      {L"a.*", {L"a", L"a.b.txt", L"a.txt", L"a.txt.bak"}},
      {L"a?", {L"a", L"ab"}},
      {L"?.txt", {L".txt", L"a.txt"}},
      {L"a?txt", {}},
      {L"*e", {}},
      {L"read", {}},
  };
  for (const auto& [pattern, names] : cases) EXPECT_EQ(List(root, pattern), names) << pattern;

  struct Short : Faces<Io::Folder::Filter> {
    bool Accept(const BaseString& name) override { return name.length() < 5; }
  };
  // Pattern and filter must both agree: .txt is short enough but does not match "*", and readme
  // matches but is too long.
  EXPECT_EQ(List(root, L"*", Make<Short>()), (Names{L"a", L"ab"}));
}

}  // namespace
}  // namespace test
