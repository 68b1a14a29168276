/*
 * Checks the exact text that the XML writer produces, and that it refuses trees whose text could
 * not be read back. Trees come from Parse, from CreateChild calls that build what no parse gives,
 * or from a second document class that the writer can use only through the interfaces. Several
 * tests feed the output to the parser again, so they depend on the parser's whitespace rules too.
 */
#include <windows.h>

#include <algorithm>

#include "trees.h"

namespace test {
namespace {

// A node starts a new line unless it follows text, and an end tag does so unless the last child is
// text: after x, b stays on the line, while d, which follows b, moves to the next. In text, > is
// escaped only after ]], so ]> stays as it is.
TEST(XmlWriter, IndentsMarkupButNeverAroundText) {
  const struct {
    const wchar_t *xml, *written;
  } cases[] = {
      {L"<a></a>", L"\n<a/>"},
      {L"<!--1--><a/><!--2-->", L"\n<!--1-->\n<a/>\n<!--2-->"},
      {L"<a><b><c>x</c></b><!--1--><![CDATA[<]]]></a>",
       L"\n<a>\n  <b>\n    <c>x</c>\n  </b>\n  <!--1-->\n  <![CDATA[<]]]>\n</a>"},
      {L"<a>x<b><c/></b><d/>y</a>", L"\n<a>x<b>\n    <c/>\n  </b>\n  <d/>y</a>"},
      {L"<a> </a>", L"\n<a> </a>"},
      {L"<a y='\t\n' x='&amp;&lt;>\"&apos;'>&amp;&lt;>\"'\xE9</a>",
       L"\n<a x=\"&amp;&lt;>&quot;'\" y=\"&#9;&#10;\">&amp;&lt;>\"'\xE9</a>"},
      // Where a reader would see the end of a line, the end of a CDATA section or a space.
      {L"<a b='&#13;\r\n'>&#13;\r\n]]&gt;]]]>]>]</a>",
       L"\n<a b=\"&#13;&#13;&#10;\">&#13;&#13;\n]]&gt;]]]&gt;]>]</a>"},
  };
  const BaseString declaration = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>";
  EXPECT_EQ(Write(Object::CreateObject<Xml::Document>()), declaration);
  for (const auto& [xml, written] : cases) {
    const BaseString text = Write(Parse(xml));
    EXPECT_EQ(text, declaration + written);
    // The added indentation does not change the tree, because the parser drops whitespace that
    // stands between tags.
    EXPECT_EQ(Describe(Parse(text.view())), Describe(Parse(xml)));
  }
}

TEST(XmlWriter, WritesNodesThatNoParseGives) {
  const auto root = ParseRoot(L"<a/>");
  const auto text = root->CreateChild(Type::kText, L"", nullptr);
  EXPECT_EQ(Write(text), L"");
  // An empty text still counts as a child, so the element gets a separate end tag instead of the
  // short form <a/>.
  EXPECT_EQ(Write(root), L"\n<a></a>");

  text->SetValue(L"<");
  root->CreateChild(Type::kText, L"2", nullptr);
  EXPECT_EQ(Write(text), L"&lt;");
  EXPECT_EQ(Write(root), L"\n<a>&lt;2</a>");

  // The new node goes before the first text. Its unknown type writes neither name nor value, but
  // it still gets a line break and two spaces, and the text then follows directly.
  root->CreateChild(Type{7}, L"unknown", text);
  EXPECT_EQ(Write(root), L"\n<a>\n  &lt;2</a>");

  // A document of another implementation, which holds a text.
  struct Foreign : Faces<Xml::Document> {
    explicit Foreign(std::vector<FacePtr<Node>> children) : children(std::move(children)) {}

    Type GetType() override { return Type::kDocument; }
    BaseString GetValue() override { return {}; }
    void SetValue(const BaseString& /*value*/) override {}
    FacePtr<Node> GetParent() override { return nullptr; }
    std::vector<FacePtr<Node>> GetChildren() override { return children; }
    void RemoveChild(const FacePtr<Node>& /*child*/) override {}
    FacePtr<Node> CreateChild(Type /*type*/, const BaseString& /*value*/,
                              const FacePtr<Node>& /*before*/) override {
      return nullptr;
    }
    FacePtr<Xml::Element> GetRootElement() override { return nullptr; }

    // These nodes come from a parsed tree, and the writer has to take them from GetChildren, since
    // GetParent and GetRootElement return null here.
    const std::vector<FacePtr<Node>> children;
  };
  EXPECT_EQ(Write(Make<Foreign>(ParseRoot(L"<a>1<!--2-->3<b/></a>")->GetChildren())),
            L"<?xml version=\"1.0\" encoding=\"utf-8\"?>1\n<!--2-->3\n<b/>");
  // Read through the interfaces, this library's nodes are written as when they are read directly.
  const auto document = Parse(L"<!--c--><a y='\t' x='1'>t&amp;<b><c/>]]&gt;</b><![CDATA[d]]></a>");
  EXPECT_EQ(Write(Make<Foreign>(document->GetChildren())), Write(document));
}

TEST(XmlWriter, RefusesWhatCouldNotBeReadBack) {
  // The last literal is split in two because a hex escape takes in every hex digit that follows,
  // so the letter a would become part of the number. It tests a high surrogate followed by an
  // ordinary character.
  const struct {
    Type type;
    const wchar_t *value, *code;
  } cases[] = {
      {Type::kCData, L"a]]>b", L"xml-writer-cdata"},
      {Type::kComment, L"a--b", L"xml-writer-comment"},
      {Type::kComment, L"a-", L"xml-writer-comment"},
      {Type::kElement, L"", L"xml-writer-comment"},
      {Type::kElement, L"1a", L"xml-writer-comment"},
      {Type::kElement, L"a b", L"xml-writer-comment"},
      // XML allows it, but the reader would refuse it.
      {Type::kElement, L"a\xD83D\xDE00", L"xml-writer-comment"},
      // What XML cannot carry, even as a reference.
      {Type::kText, L"\x1", L"xml-writer-char"},
      {Type::kText, L"a\xB", L"xml-writer-char"},
      {Type::kText, L"\xC", L"xml-writer-char"},
      {Type::kText, L"\x1F", L"xml-writer-char"},
      {Type::kCData, L"\xFFFE", L"xml-writer-char"},
      {Type::kComment, L"\xFFFF", L"xml-writer-char"},
      {Type::kText, L"\xD800", L"xml-writer-char"},
      {Type::kText, L"\xDC00\xD800", L"xml-writer-char"},
      {Type::kText,
       L"\xD83D"
       L"a",
       L"xml-writer-char"},
  };
  for (const auto& [type, value, code] : cases) {
    const auto root = ParseRoot(L"<a/>");
    // The tree accepts the bad value without an error; the refusal comes from Write. A new root
    // for each case keeps one bad child from failing the next.
    root->CreateChild(type, value, nullptr);
    EXPECT_EQ(ErrorOf([&] { Write(root); }).layers(), XmlError(code)) << BaseString(value);
  }
  const auto root = ParseRoot(L"<a/>");
  // Written as it stands, this name would give x='' y="", which reads back as two attributes.
  root->SetAttribute(L"x='' y", L"");
  EXPECT_EQ(TextCodeOf([&] { Write(root); }), L"xml-writer-comment");
  // The bad name has to go first, or it could still be what Write refuses in the next check.
  root->RemoveAttribute(L"x='' y");
  root->SetAttribute(L"x", L"\x8");
  EXPECT_EQ(TextCodeOf([&] { Write(root); }), L"xml-writer-char");
  EXPECT_EQ(CodeOf([] { Write(nullptr); }), DWORD{ERROR_INVALID_PARAMETER});
}

// Indentation grows no further than 200 levels, so that the output grows with the depth.
TEST(XmlWriter, DepthDoesNotOverflowTheStack) {
  constexpr std::size_t kDepth = 5'000;
  // Two spaces per level up to 400. For 5,000 levels the start tags take 1,959,800 spaces, where
  // uncapped indentation would need 24,995,000.
  const auto indent = [](std::size_t level) {
    return std::wstring(2 * std::min<std::size_t>(level, 200), L' ');
  };
  std::wstring expected;
  for (std::size_t i = 0; i < kDepth; ++i) expected += L"\n" + indent(i) + L"<a>";
  expected += L"x</a>";
  // The innermost end tag follows the text x and is already in place, so i runs from 4,998 down to
  // 0 inside the loop.
  for (std::size_t i = kDepth - 1; i-- > 0;) expected += L"\n" + indent(i) + L"</a>";
  const auto root = ParseRoot(Repeat(L"<a>", kDepth) + L"x" + Repeat(L"</a>", kDepth));
  const BaseString written = Write(root);
  EXPECT_EQ(written.length(), expected.size());
  // Comparing to a bool keeps two strings of millions of characters out of a failure message.
  EXPECT_TRUE(written.view() == expected);
  // It reads back as the same tree.
  EXPECT_TRUE(Write(Parse(written.view())).view() == Write(root->GetParent()).view());
}

}  // namespace
}  // namespace test
