#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "support/child_process.h"
#include "support/import_hook.h"
#include "support/temp_folder.h"
#include "trees.h"

namespace test {
namespace {

using namespace std::string_literals;

constexpr std::size_t kBufferSize = 2048;

class XmlFiles : public testing::Test {
 protected:
  FacePtr<Xml::Document> Read(std::string_view content) const {
    folder_.Write(name_, Bytes(content));
    return reader_->ParseFile(path_);
  }

  bool IsClosed() const {
    return bool(KernelHandle(
        CreateFileW(path_.c_str(), GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0, nullptr)));
  }

  std::set<std::wstring> FileNames() const {
    std::set<std::wstring> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder_.path().c_str())) {
      names.insert(entry.path().filename().wstring());
    }
    return names;
  }

  const FacePtr<Xml::Reader> reader_ = Object::CreateObject<Xml::Reader>();
  const FacePtr<Xml::Writer> writer_ = Object::CreateObject<Xml::Writer>();
  const TempFolder folder_;
  const BaseString name_ = L"\x416.xml";
  const BaseString path_ = folder_.PathOf(name_);
};

TEST_F(XmlFiles, AreWrittenAsUtf8WithWindowsLineEnds) {
  const auto document = Parse(L"<a b='\xE9'><c>\x20AC\n\xD83D\xDE00\r\n</c></a>");
  folder_.Write(name_, Noise(1000));
  writer_->WriteFile(document, path_);
  EXPECT_TRUE(IsClosed());
  EXPECT_EQ(Text(folder_.Read(name_)),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<a b=\"\xC3\xA9\">\r\n"
            "  <c>\xE2\x82\xAC\r\n\xF0\x9F\x98\x80&#13;\r\n</c>\r\n</a>");
  EXPECT_EQ(Describe(reader_->ParseFile(path_)), Describe(document));
}

TEST_F(XmlFiles, AreReadAlikeWhereverABufferEnds) {
  const std::string tail =
      "<name b='&quot;'> \r\n\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\xEF\xBB\xBF&#x41;"
      "<!--c-d--><![CDATA[]]]></name>";
  for (std::size_t shift = 0; shift <= tail.size(); ++shift) {
    const std::string head = "\xEF\xBB\xBF" + std::string(kBufferSize - 3 - shift, ' ');
    EXPECT_EQ(Describe(Read(head + tail)),
              L"(name@b=\"(T[ \n\xE9\x20AC\xD83D\xDE00\xFEFF\x41],C[c-d],D[]]))")
        << shift;
    EXPECT_EQ(TextCodeOf([&] { Read(head + tail + "x"); }), L"xml-parser-syntax-struc(2:42)");
  }
}

// The same where no token needs decoding, and with a column that goes on from the buffer before.
TEST_F(XmlFiles, PlainTokensAreReadAlikeWhereverABufferEnds) {
  const std::string tail = "<name b='v' cc=\"ww\"><!--c--> text<e\t/></name >";
  for (std::size_t shift = 0; shift <= tail.size(); ++shift) {
    const std::string head = "\xEF\xBB\xBF" + std::string(kBufferSize - 3 - shift, ' ');
    EXPECT_EQ(Describe(Read(head + tail)), L"(name@b=v@cc=ww(C[c],T[ text],e))") << shift;
    const std::size_t column = kBufferSize - 3 - shift + tail.size() + 1;
    EXPECT_EQ(TextCodeOf([&] { Read(head + tail + "x"); }),
              BaseString::FromFormat(L"xml-parser-syntax-struc(1:%zu)", column))
        << shift;
  }
}

TEST_F(XmlFiles, EndAtANulOrACtrlZ) {
  const std::string padding(3 * kBufferSize, 'x');
  for (const std::string& end : {"\0"s, "\x1A"s}) {
    const std::string rest = end + padding;
    EXPECT_EQ(Describe(Read("<a/>" + rest)), L"(a)");
    EXPECT_EQ(TextCodeOf([&] { Read("<a>1" + rest + "</a>"); }), L"xml-parser-syntax-struc(1:5)");
    EXPECT_TRUE(IsClosed());
  }
  EXPECT_EQ(Describe(Read("<a/>\xE2\x82")), L"(a)");
  EXPECT_EQ(TextCodeOf([&] { Read(""); }), L"xml-parser-syntax-struc(1:1)");
}

TEST_F(XmlFiles, BadUtf8LosesNothingAroundIt) {
  const std::string head = "<a>" + std::string(kBufferSize - 4, ' ') + "1";
  for (const char lead : {'\x80', '\xE2', '\xF8', '\xFF'}) {
    for (const char filler : {'\x80', lead}) {
      const std::string bad = lead + std::string(3 * kBufferSize, filler);
      const std::wstring tree = Describe(Read(std::string(head).append(bad).append("2</a>")));
      EXPECT_NE(tree.find(L" 1"), tree.npos);
      EXPECT_TRUE(tree.ends_with(L"2]))"));
    }
  }
}

// What each sequence decodes to is what Python's UTF-8 decoder makes of it, replacing errors.
TEST_F(XmlFiles, BadUtf8ReadsAlikeWhereverABufferEnds) {
  const struct {
    std::string bytes;
    std::wstring text;
  } cases[] = {
      {"\xFF\x80\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"\xF8\x88\x80\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"\xC0\xAF", L"\xFFFD\xFFFD"},
      {"\xE0\x80\xAF", L"\xFFFD\xFFFD\xFFFD"},
      {"\xED\xA0\x80", L"\xFFFD\xFFFD\xFFFD"},
      {"\xF0\x8F\xBF\xBF", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"\xF4\x90\x80\x80", L"\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"\xF5\x80", L"\xFFFD\xFFFD"},
      {"\xE2\x82\x31", L"\xFFFD\x31"},
      {"\xF0\x9F\x98\x31", L"\xFFFD\x31"},
      // Valid, from the first and the last of each restricted range.
      {"\xE0\xA0\x80\xED\x9F\xBF", L"\x0800\xD7FF"},
      {"\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", L"\xD800\xDC00\xDBFF\xDFFF"},
  };
  for (const auto& [bytes, text] : cases) {
    // The bytes start the second read, end the first, and everything between.
    for (std::size_t first = 0; first <= bytes.size(); ++first) {
      const std::string spaces(kBufferSize - 3 - first, ' ');
      EXPECT_EQ(Describe(Read(("<a>" + spaces).append(bytes).append("</a>"))),
                L"(a(T[" + std::wstring(spaces.begin(), spaces.end()) + text + L"]))")
          << ToHex(Bytes(bytes)) << " cut after " << first;
    }
  }
}

// An incomplete sequence that ends the file is left out, and bytes that are never UTF-8 are not.
TEST_F(XmlFiles, OnlyAnIncompleteSequenceAtTheEndIsLeftOut) {
  for (const std::string end : {"\xE2\x82", "\xF4\x8F\xBF", "\xC3"}) {
    EXPECT_EQ(Describe(Read("<a/>" + end)), L"(a)") << ToHex(Bytes(end));
  }
  for (const std::string end : {"\xFF\x80\x80\x80", "\xE0\x80", "\xED\xA0", "\xF4\x90", "\xC1"}) {
    EXPECT_EQ(TextCodeOf([&] { Read("<a/>" + end); }), L"xml-parser-syntax-struc(1:5)")
        << ToHex(Bytes(end));
  }
}

TEST_F(XmlFiles, ThatCannotBeOpenedAreNamedWithTheReason) {
  const BaseString missing = folder_.PathOf(L"%s%n.xml");
  EXPECT_EQ(ErrorOf([&] { reader_->ParseFile(missing); }).layers(),
            XmlError(BaseString(L"read-io-err (2,  ") + missing + L")"));
  const BaseString below = missing + L"\\a.xml";
  EXPECT_EQ(ErrorOf([&] { writer_->WriteFile(Parse(L"<a/>"), below); }).layers(),
            XmlError(BaseString(L"write-io-err (3,  ") + below + L")"));
}

TEST_F(XmlFiles, AFailingDeviceIsReported) {
  folder_.RunShell("ln -s /dev/full full && ln -s /proc/self/mem unreadable");
  // The short text fails only when its buffer is written out.
  for (const std::size_t length : {1, 100'000}) {
    const auto document = Parse(L"<a>" + std::wstring(length, L'x') + L"</a>");
    EXPECT_EQ(ErrorOf([&] { writer_->WriteFile(document, folder_.PathOf(L"full")); }).layers(),
              XmlError(L"write-io-err"));
  }
  EXPECT_EQ(ErrorOf([&] { reader_->ParseFile(folder_.PathOf(L"unreadable")); }).layers(),
            XmlError(L"read-io-err"));
  folder_.RunShell("rm full unreadable");
}

TEST_F(XmlFiles, AreLeftAloneWhenTheTreeIsRefused) {
  // The second is refused after more text than the writer holds back, so part of it is out.
  const struct {
    std::wstring head;
    Type type;
    const wchar_t *refused, *code;
  } cases[] = {
      {L"", Type::kComment, L"--", L"xml-writer-comment"},
      {Repeat(L"x", 100'000), Type::kText, L"\x1", L"xml-writer-char"},
  };
  for (const auto& [head, type, refused, code] : cases) {
    const auto document = Read("<old/>");
    const auto root = document->GetRootElement();
    root->CreateChild(Type::kText, BaseString(head), nullptr);
    root->CreateChild(type, refused, nullptr);
    EXPECT_EQ(TextCodeOf([&] { writer_->WriteFile(document, path_); }), code);
    EXPECT_EQ(Text(folder_.Read(name_)), "<old/>");
    EXPECT_EQ(FileNames(), std::set<std::wstring>{name_.c_str()});
  }
}

// Python writes the text of each child of the root, or its attribute "v", as UTF-16 after a NUL.
constexpr char kPythonReader[] = R"(python3 -c '
import sys, xml.etree.ElementTree as tree
values = [child.get("v", child.text or "") for child in tree.parse(sys.argv[1]).getroot()]
sys.stdout.buffer.write("".join("\0" + value for value in values).encode("utf-16-le"))
' )";

TEST_F(XmlFiles, AreReadAlikeByOtherXmlReaders) {
  const std::wstring texts[] = {
      L"a\rb",   L"\r\n",    L"\n\t ",
      L"]]>",    L"]]]>]]>", L"]>]]",
      L"&<>\"'", L"a]>b]]c", L"\xE9\x20AC\xD83D\xDE00",
  };
  const std::wstring values[] = {L"\t", L"\n", L"\r", L"\r\n", L" a\t b\n", L"\"'<>&]]>", L""};
  const auto document = Parse(L"<r/>");
  const auto add_element = [root = document->GetRootElement()] {
    return Query<Xml::Element>(root->CreateChild(Type::kElement, L"e", nullptr));
  };
  std::wstring expected;
  for (const std::wstring& text : texts) {
    add_element()->CreateChild(Type::kText, BaseString(text), nullptr);
    expected += L'\0' + text;
  }
  // Texts next to each other are read as one.
  const auto joined = add_element();
  for (const wchar_t* text : {L"a]", L"]", L">"}) joined->CreateChild(Type::kText, text, nullptr);
  expected += std::wstring_view(L"\0a]]>", 5);
  for (const std::wstring& value : values) {
    add_element()->SetAttribute(L"v", BaseString(value));
    expected += L'\0' + value;
  }
  writer_->WriteFile(document, folder_.PathOf(L"a.xml"));

  folder_.RunShell(std::string("xmllint --noout a.xml && ") + kPythonReader + "a.xml >values");
  const Binary read = folder_.Read(L"values");
  EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(read.begin()),
                         reinterpret_cast<const wchar_t*>(read.end())),
            expected);
  joined->Normalize(Xml::Element::kMergeText);
  EXPECT_EQ(Describe(reader_->ParseFile(folder_.PathOf(L"a.xml"))), Describe(document));
}

// Python writes, for each child of the root but its texts, as UTF-16 after a NUL: the data of a
// CDATA section or a comment, or else the element's attribute "v" or, without one, its text.
constexpr char kMinidomReader[] = R"(python3 -c '
import sys, xml.dom.minidom as dom
def value(node):
  if node.nodeType != node.ELEMENT_NODE: return node.data
  if node.hasAttribute("v"): return node.getAttribute("v")
  return "".join(child.data for child in node.childNodes)
for child in dom.parse(sys.argv[1]).documentElement.childNodes:
  if child.nodeType != child.TEXT_NODE:
    sys.stdout.buffer.write(("\0" + value(child)).encode("utf-16-le"))
' )";

std::wstring ReadWide(const Binary& read) {
  return {reinterpret_cast<const wchar_t*>(read.begin()),
          reinterpret_cast<const wchar_t*>(read.end())};
}

TEST_F(XmlFiles, CarriageReturnsWithoutEscapesReachOtherReadersAsLineFeeds) {
  // The last pair of a long text stands at the end of the first piece in which text is written.
  const std::wstring long_text = Repeat(L"x", 32 * 1024 - 1);
  const auto document = Parse(L"<r/>");
  const auto root = document->GetRootElement();
  root->CreateChild(Type::kCData, L"a\r\nb\rc\r", nullptr);
  root->CreateChild(Type::kComment, L"\r\rd\r\n\ne", nullptr);
  root->CreateChild(Type::kCData, BaseString(long_text + L"\r\n"), nullptr);
  const std::wstring data[] = {L"a\nb\nc\n", L"\n\nd\n\ne", long_text + L"\n"};
  const std::wstring tree = L"(r(D[" + data[0] + L"],C[" + data[1] + L"],D[" + data[2] + L"]))";

  writer_->WriteFile(document, folder_.PathOf(L"file.xml"));
  folder_.Write(L"string.xml", Bytes(ToUtf8(writer_->Write(document))));
  for (const wchar_t* name : {L"file.xml", L"string.xml"}) {
    folder_.RunShell(kMinidomReader + ToUtf8(name) + " >data");
    // Compared whole, since either side is too long to show.
    EXPECT_TRUE(ReadWide(folder_.Read(L"data")) ==
                L'\0' + data[0] + L'\0' + data[1] + L'\0' + data[2])
        << name;
    EXPECT_TRUE(Describe(reader_->ParseFile(folder_.PathOf(name))) == tree) << name;
  }
}

// What a reader makes of a text without escapes: every carriage return ends a line.
std::wstring AsLines(std::wstring_view text) {
  std::wstring lines;
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != L'\r') {
      lines += text[at];
    } else if (!text.substr(at + 1).starts_with(L'\n')) {
      lines += L'\n';
    }
  }
  return lines;
}

TEST_F(XmlFiles, AreWrittenWholeWhereverAPieceEnds) {
  // The tails start from six characters before the end of the first piece that the writer hands
  // on to just after it, so that the piece ends before, inside and after each of their sequences.
  constexpr std::size_t kPieceLength = 32 * 1024;
  const std::wstring tails[] = {L"\r", L"\r\n", L"\r\r\n", L"\r\xD83D\xDE00", L"\xD83D\xDE00\r"};
  // Each value is the attribute of an element of its own.
  const struct {
    const char* kind;
    Type type;
  } kinds[] = {{"text", Type::kText},
               {"value", Type::kElement},
               {"CDATA", Type::kCData},
               {"comment", Type::kComment}};
  for (const auto& [kind, type] : kinds) {
    const auto document = Parse(L"<r/>");
    const auto root = document->GetRootElement();
    std::wstring expected;
    for (const std::wstring& tail : tails) {
      for (std::size_t length = kPieceLength - 6; length <= kPieceLength + 1; ++length) {
        const std::wstring value = std::wstring(length, L'a') + tail + L"<&x";
        if (type == Type::kText || type == Type::kElement) {
          const auto element =
              Query<Xml::Element>(root->CreateChild(Type::kElement, L"e", nullptr));
          if (type == Type::kText) {
            element->CreateChild(Type::kText, BaseString(value), nullptr);
          } else {
            element->SetAttribute(L"v", BaseString(value));
          }
          expected += L'\0' + value;
        } else {
          root->CreateChild(type, BaseString(value), nullptr);
          expected += L'\0' + AsLines(value);
        }
      }
    }
    const BaseString code = TextCodeOf([&] {
      writer_->WriteFile(document, folder_.PathOf(L"file.xml"));
      folder_.Write(L"string.xml", Bytes(ToUtf8(writer_->Write(document))));
    });
    EXPECT_EQ(code, L"") << kind;
    if (!code.empty()) continue;
    for (const char* name : {"file.xml", "string.xml"}) {
      folder_.RunShell("xmllint --noout "s + name + " && " + kMinidomReader + name + " >data");
      const std::wstring read = ReadWide(folder_.Read(L"data"));
      // Too long to show, so where they part is shown instead.
      EXPECT_TRUE(read == expected)
          << kind << " in " << name << ": " << read.size() << " characters for " << expected.size()
          << ", alike up to " << std::ranges::mismatch(read, expected).in1 - read.begin();
    }
  }
}

CHILD_PROGRAM(WriteLongFile) {
  const auto root = ParseRoot(L"<a/>");
  root->CreateChild(Type::kText, BaseString(std::wstring(100'000, L'x')), nullptr);
  const auto writer = Object::CreateObject<Xml::Writer>();
  PrintLine(ToUtf8(TextCodeOf([&] { writer->WriteFile(root, arguments.at(0)); })));
  return EXIT_SUCCESS;
}

TEST_F(XmlFiles, AWriteThatFailsPartwayLeavesTheFileAsItWas) {
  folder_.Write(name_, Bytes("<old/>"));
  // A process that may make no file larger than 16 KiB, and that is told so instead of killed.
  const auto quoted = [](const BaseString& text) { return "'" + ToUtf8(text) + "'"; };
  folder_.RunShell("trap '' XFSZ && ulimit -f 32 && wine " + quoted(Module::GetFileName()) +
                   " --child WriteLongFile " + quoted(path_) + " >result");
  EXPECT_EQ(Text(folder_.Read(L"result")), "write-io-err\n");
  EXPECT_EQ(Text(folder_.Read(name_)), "<old/>");
  EXPECT_EQ(FileNames(), (std::set<std::wstring>{name_.c_str(), L"result"}));
}

TEST_F(XmlFiles, ALinkKeepsLeadingToTheNewFile) {
  folder_.RunShell("mkdir real && printf '<old/>' >real/a.xml && ln -s real/a.xml link.xml");
  writer_->WriteFile(Parse(L"<new/>"), folder_.PathOf(L"link.xml"));
  // Removed here, because the folder's own clean-up cannot remove a link to nothing.
  folder_.RunShell("test -L link.xml && rm link.xml");
  EXPECT_EQ(Text(folder_.Read(L"real\\a.xml")),
            "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<new/>");
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder_.PathOf(L"real").c_str()),
                          std::filesystem::directory_iterator()),
            1);
}

TEST_F(XmlFiles, KeepTheAttributesOfTheFilesThatTheyReplace) {
  // As every file that is written, the new one is marked for archiving.
  for (const DWORD attributes :
       {FILE_ATTRIBUTE_HIDDEN, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE,
        FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM}) {
    folder_.Write(name_, Bytes("<old/>"));
    ASSERT_TRUE(SetFileAttributesW(path_.c_str(), attributes));
    writer_->WriteFile(Parse(L"<new/>"), path_);
    EXPECT_EQ(GetFileAttributesW(path_.c_str()), attributes | FILE_ATTRIBUTE_ARCHIVE);
    EXPECT_EQ(Text(folder_.Read(name_)), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<new/>");
    EXPECT_EQ(FileNames(), std::set<std::wstring>{name_.c_str()});
    ASSERT_TRUE(SetFileAttributesW(path_.c_str(), FILE_ATTRIBUTE_NORMAL));
  }
  // Windows refuses to open it for writing; Wine, whose programs may write it, to replace it.
  const BaseString path = folder_.PathOf(L"a.xml");
  folder_.Write(L"a.xml", Bytes("<old/>"));
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_READONLY));
  EXPECT_EQ(ErrorOf([&] { writer_->WriteFile(Parse(L"<new/>"), path); }).layers(),
            XmlError(BaseString(L"write-io-err (5,  ") + path + L")"));
  ASSERT_TRUE(SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(Text(folder_.Read(L"a.xml")), "<old/>");
  EXPECT_EQ(FileNames(), (std::set<std::wstring>{name_.c_str(), L"a.xml"}));
}

TEST_F(XmlFiles, AFileThatCannotBeFoundAgainIsLeftAsItWas) {
  const ImportHook failing(
      "GetFinalPathNameByHandleW", +[](HANDLE, wchar_t*, DWORD, DWORD) -> DWORD {
        SetLastError(ERROR_NOT_SUPPORTED);
        return 0;
      });
  const BaseString path = folder_.PathOf(L"a.xml");
  const BaseString code = BaseString(L"write-io-err (50,  ") + path + L")";
  EXPECT_EQ(ErrorOf([&] { writer_->WriteFile(Parse(L"<new/>"), path); }).layers(), XmlError(code));
  EXPECT_EQ(FileNames(), std::set<std::wstring>{});
  folder_.Write(L"a.xml", Bytes("<old/>"));
  EXPECT_EQ(ErrorOf([&] { writer_->WriteFile(Parse(L"<new/>"), path); }).layers(), XmlError(code));
  EXPECT_EQ(Text(folder_.Read(L"a.xml")), "<old/>");
  EXPECT_EQ(FileNames(), std::set<std::wstring>{L"a.xml"});
}

TEST_F(XmlFiles, AReplacementThatRemovedTheOldFileStillPutsTheNewOneInPlace) {
  // What Windows does when it cannot rename the new file once it has removed the old one.
  const ImportHook failing(
      "ReplaceFileW",
      +[](const wchar_t* replaced, const wchar_t*, const wchar_t*, DWORD, void*, void*) -> BOOL {
        DeleteFileW(replaced);
        SetLastError(ERROR_UNABLE_TO_MOVE_REPLACEMENT);
        return FALSE;
      });
  folder_.Write(name_, Bytes("<old/>"));
  writer_->WriteFile(Parse(L"<new/>"), path_);
  EXPECT_EQ(Text(folder_.Read(name_)), "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n<new/>");
  EXPECT_EQ(FileNames(), std::set<std::wstring>{name_.c_str()});
}

TEST_F(XmlFiles, ThatAnotherProgramHoldsOpenStayAsTheyWere) {
  const BaseString path = folder_.PathOf(L"held.xml");
  // A reader that shares the file still keeps it from being replaced.
  const struct {
    DWORD sharing;
    BaseString code;
  } cases[] = {{0, BaseString(L"write-io-err (32,  ") + path + L")"},
               {FILE_SHARE_READ | FILE_SHARE_WRITE, L"write-io-err ("}};
  for (const auto& [sharing, code] : cases) {
    folder_.Write(L"held.xml", Bytes("<old/>"));
    KernelHandle held(
        CreateFileW(path.c_str(), GENERIC_READ, sharing, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_TRUE(held);
    const BaseString text_code = TextCodeOf([&] { writer_->WriteFile(Parse(L"<new/>"), path); });
    held = {};
    EXPECT_TRUE(text_code.view().starts_with(code.view())) << text_code;
    EXPECT_EQ(Text(folder_.Read(L"held.xml")), "<old/>");
    EXPECT_EQ(FileNames(), std::set<std::wstring>{L"held.xml"});
  }
}

CHILD_PROGRAM(WriteLongTexts) {
  // 40 MB of text, which becomes 60 MB once escaped.
  constexpr std::size_t kTexts = 20;
  constexpr std::size_t kRepeats = 500'000;
  const auto root = ParseRoot(L"<a/>");
  for (std::size_t i = 0; i < kTexts; ++i) {
    root->CreateChild(Type::kText, BaseString(Repeat(L"&\n", kRepeats)), nullptr);
  }
  const std::size_t before = PeakCommittedBytes();
  Object::CreateObject<Xml::Writer>()->WriteFile(root, arguments.at(0));
  const std::size_t more = PeakCommittedBytes() - before;
  PrintLine(more < (std::size_t{4} << 20) ? "less than 4 MB" : std::to_string(more) + " bytes");
  const std::size_t escaped = kTexts * kRepeats * (std::size("&amp;\r\n") - 1);
  const std::size_t size = std::filesystem::file_size(arguments.at(0).c_str());
  return size == std::size("\r\n<a></a>") - 1 + escaped ? EXIT_SUCCESS : EXIT_FAILURE;
}

/// Writes a tree of `<a>` as deep as its second argument says into the file that its first names,
/// and prints the file's size.
CHILD_PROGRAM(WriteDeepTree) {
  const std::size_t depth = std::stoul(arguments.at(1).c_str());
  const auto document = Parse(Repeat(L"<a>", depth) + Repeat(L"</a>", depth));
  const BaseString code = TextCodeOf(
      [&] { Object::CreateObject<Xml::Writer>()->WriteFile(document, arguments.at(0)); });
  PrintLine(code.empty() ? std::to_string(std::filesystem::file_size(arguments.at(0).c_str()))
                         : ToUtf8(code));
  return EXIT_SUCCESS;
}

TEST_F(XmlFiles, ADeepTreeIsWrittenInSpaceThatGrowsWithItsDepth) {
  constexpr std::size_t kDepth = 30'000;
  constexpr std::size_t kIndentedLevels = 200;
  // Each element has a line of its own, and all but the innermost a second one for its end tag.
  std::size_t size = std::size("<?xml version=\"1.0\" encoding=\"utf-8\"?>") - 1;
  for (std::size_t level = 0; level < kDepth; ++level) {
    const std::size_t line = std::size("\r\n") - 1 + 2 * std::min(level, kIndentedLevels);
    size += level + 1 < kDepth ? 2 * line + std::size("<a></a>") - 1 : line + std::size("<a/>") - 1;
  }
  // No file may be much larger than that, so a writer that makes one fails early rather than late.
  constexpr std::size_t kBlock = 512;
  const auto quoted = [](const BaseString& text) { return "'" + ToUtf8(text) + "'"; };
  folder_.RunShell("trap '' XFSZ && ulimit -f " + std::to_string(size / kBlock + 2) + " && wine " +
                   quoted(Module::GetFileName()) + " --child WriteDeepTree " + quoted(path_) + " " +
                   std::to_string(kDepth) + " >result");
  EXPECT_EQ(Text(folder_.Read(L"result")), std::to_string(size) + "\n");
}

TEST_F(XmlFiles, AreWrittenInPiecesOfBoundedSize) {
  // Without Wine's heap checks, which keep freed blocks for a while.
  SetEnvironmentVariableW(L"WINEDEBUG", L"-all");
  auto child = ChildProcess::Start("WriteLongTexts", {path_});
  EXPECT_EQ(child.ReadToEnd(), "less than 4 MB\n");
  EXPECT_EQ(child.Wait(), 0U);
}

}  // namespace
}  // namespace test
