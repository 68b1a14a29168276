#include <windows.h>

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
            "  <c>\xE2\x82\xAC\r\n\xF0\x9F\x98\x80\r\r\n</c>\r\n</a>");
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
  const auto document = Read("<old/>");
  document->CreateChild(Type::kComment, L"--", nullptr);
  EXPECT_EQ(TextCodeOf([&] { writer_->WriteFile(document, path_); }), L"xml-writer-comment");
  EXPECT_EQ(Text(folder_.Read(name_)), "<old/>");
}

}  // namespace
}  // namespace test
