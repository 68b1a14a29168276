// Archives, compressed streams, documents and property bags.

#include "io/streams.h"
#include "mutator.h"
#include "support/temp_folder.h"
#include "support/wire.h"
#include "zv/io/bz2.h"
#include "zv/io/zip.h"
#include "zv/runtime/properties.h"
#include "zv/xml/reader.h"
#include "zv/xml/writer.h"

namespace test {
namespace {

using Io::Path;

// Reads each file to its end and descends into each folder, so that damage anywhere in the tree is
// met. The first error leaves the whole walk as an exception.
void ReadTree(const FacePtr<Path>& path) {
  constexpr auto kOpen = Path::IfExists::kOpen;
  constexpr auto kFail = Path::IfMissing::kFail;
  if (path->GetType() == Path::Type::kFile) {
    ContentOf(path->OpenFile(Path::Access::kRead, Path::Access::kRead, kOpen, kFail));
    return;
  }
  const auto folder = path->OpenFolder(kOpen, kFail);
  // The names found are dropped: the call is there to run the wildcard matching against damaged
  // names. The walk itself uses the unfiltered listing below.
  folder->Enumerate(L"*?.t*", nullptr);
  for (const BaseString& name : folder->Enumerate({}, nullptr)) {
    // Names such as ".." lead nowhere new.
    const auto child = path->GetChild(name);
    // The path must grow with each level, so the recursion cannot return to the same folder or to
    // one above it.
    if (child->GetPath().length() > path->GetPath().length()) ReadTree(child);
  }
}

TEST(Mutated, Zip) {
  const TempFolder folder;
  folder.Write(L"docs\\a.txt", Bytes("alpha"));
  folder.Write(L"docs\\deep\\b.txt", Noise(40));
  folder.Write(L"empty", {});
  // The fixed time stamp keeps the archives equal from run to run, without which an index would
  // not reproduce its input. Both archives store their files uncompressed. The first has an entry
  // for the folder docs, while docs/deep is only implied by a file name; the second has no folder
  // entries and puts sizes and checksums in descriptors behind the data.
  folder.RunShell(
      "names='docs docs/a.txt docs/deep/b.txt empty' && touch -t 202001010000 $names"
      " && zip -q -0 -X plain.zip $names && zip -q -0 -X -D -fd descriptors.zip $names");
  const auto factory = Object::CreateObject<Io::Zip::PathFactory>();
  ExpectSturdy(
      "ZIP", {folder.Read(L"plain.zip"), folder.Read(L"descriptors.zip")}, 4000,
      [&](const Binary& input) { ReadTree(factory->CreatePath(MemoryFile(Text(input)), {})); });
}

// The three streams are one without any data, one that hardly compresses and one with a run of
// 20,000 equal bytes, which exercises the run-length steps.
TEST(Mutated, Bzip2) {
  const TempFolder folder;
  folder.Write(L"empty", {});
  folder.Write(L"noise", Noise(300));
  folder.Write(L"runs", Bytes(std::string(20'000, 'a') + "bananas"));
  folder.RunShell("bzip2 -1 empty noise runs");
  const Inputs valid = {folder.Read(L"empty.bz2"), folder.Read(L"noise.bz2"),
                        folder.Read(L"runs.bz2")};
  const auto creator = Object::CreateObject<Io::Bz2::Decompressor::Creator>();
  ExpectSturdy("bzip2", valid, 3000, [&](const Binary& input) {
    const auto source = creator->Create(Make<ScriptedSource>(input, 61), false);
    // An empty read marks the end. Stopping earlier would miss the checksums, which follow the
    // data that they cover.
    while (!source->Read().empty()) {
    }
  });
}

const BaseString kDocuments[] = {
    L"<?xml version=\"1.0\" encoding='utf-8'?>\r\n<!-- note --><a b=\"1\" c='&lt;&#65;'>\r\n"
    L"  <d/><e>text &amp; &#x10FFFF;</e><![CDATA[<raw>]]><!--in--></a>\r\n",
    L"<\u00e9l\u00e9ment x = \"\u20ac\"><a><a><a> </a></a></a>\U0001F600&quot;</\u00e9l\u00e9ment "
    L">",
};

TEST(Mutated, XmlText) {
  Inputs valid;
  // A wchar_t has two bytes here, so the valid inputs are the raw UTF-16 bytes and a mutation can
  // split or damage a single unit.
  for (const BaseString& text : kDocuments) valid.emplace_back(text.c_str(), 2 * text.length());
  const auto reader = Object::CreateObject<Xml::Reader>();
  const auto writer = Object::CreateObject<Xml::Writer>();
  ExpectSturdy("XML text", valid, 10'000, [&](const Binary& input) {
    // An odd last byte is dropped: 7 bytes give 3 characters, of which CopyTo fills 6 bytes. A
    // zero character inside ends the text early, as Parse gets only a pointer.
    std::wstring text(input.size() / 2, L'\0');
    input.CopyTo(text.data(), 2 * text.size());
    const BaseString written = writer->Write(reader->Parse(text.c_str()));
    // What the writer makes of an accepted text must parse again. If it does not, the input fails
    // even though the first parse succeeded.
    EXPECT_EQ(TextCodeOf([&] { reader->Parse(written); }), L"") << written;
  });
}

TEST(Mutated, XmlFile) {
  // One document names its encoding in the declaration; the other has no declaration and starts
  // with the UTF-8 byte order mark.
  const Inputs valid = {Bytes(ToUtf8(kDocuments[0])), Hex("efbbbf") + Bytes(ToUtf8(kDocuments[1]))};
  const TempFolder folder;
  const auto reader = Object::CreateObject<Xml::Reader>();
  ExpectSturdy("XML file", valid, 1500, [&](const Binary& input) {
    folder.Write(L"a.xml", input);
    reader->ParseFile(folder.PathOf(L"a.xml"));
  });
}

TEST(Mutated, PropertyBags) {
  Inputs valid;
  for (const Layout layout : {kNative, kSwapped, kPacked}) {
    Wire bag(layout);
    // The leading 5 is the number of named entries that follow, here and in the next lines, and
    // must change with them.
    bag.U32(5).Str(L"number").U32(1).U32(7).Str(L"text").U32(2).Str(L"abc");
    bag.Str(L"bytes").U32(3).U32(1).Byte(9).Str(L"handle").U32(5).U64(4);
    // A text in UTF-8.
    bag.Str(L"narrow").U32(2).U32(3).U32(65001).Byte(0xC3).Byte(0xA9).Byte(0);
    valid.push_back(bag.bytes());
  }
  ExpectSturdy("property bag", valid, 10'000, [](const Binary& input) {
    MemoryProperties bag;
    bag.Import(input);
    // Writes an accepted bag out again, so that damaged values which passed the import are also
    // used.
    bag.Export();
  });
}

}  // namespace
}  // namespace test
