/*
 * Checks which documents the XML parser accepts, what tree it builds and where it stops on bad
 * input. Accepted text goes through Parse and Describe and is compared as one line of notation.
 * Refused text is judged by the raised error, whose text code ends in line and column. No state
 * passes between cases, as each Parse call creates its own reader.
 */
#include "trees.h"

namespace test {
namespace {

struct Reading {
  const wchar_t* xml;
  const wchar_t* tree;
};

// A refused document leaves actual empty and fails both checks, the first of which shows the error
// code. Neither check ends the loop, so later cases still run.
void ExpectTrees(std::initializer_list<Reading> cases) {
  for (const Reading& expected : cases) {
    std::wstring actual;
    EXPECT_EQ(TextCodeOf([&] { actual = Describe(Parse(expected.xml)); }), L"");
    EXPECT_EQ(actual, expected.tree) << BaseString(expected.xml);
  }
}

TEST(XmlParser, ReadsMarkup) {
  ExpectTrees({
      {L"<a/>", L"(a)"},
      {L"<a\t></a\r\n>", L"(a)"},
      {L" <!--1--> <a><b><c/></b><b/></a>\n<!--2-->\n", L"(C[1],a(b(c),b),C[2])"},
      {L"<:_a-1.\xB7\x300 \xC0:x=''/>", L"(:_a-1.\xB7\x300@\xC0:x=)"},
      {L"<a y = \"'>\" x='\" \t\n' />", L"(a@x=\" \t\n@y='>)"},
      {L"<a x='1' x='2'/>", L"(a@x=2)"},
      {L"<a>1 > ]]> \"'</a>", L"(a(T[1 > ]]> \"']))"},
      {L"<a><!----><!--->-<&- --></a>", L"(a(C[],C[->-<&- ]))"},
      {L"<a><![CDATA[]]><![CDATA[<&amp;]>]] >]]]]></a>", L"(a(D[],D[<&amp;]>]] >]]]))"},
      {L"<?xml?><a/>", L"(a)"},
      {L"<?xml version=\"1.0\" encoding='koi8-r'\nstandalone = 'x' ?>\n<a/>", L"(a)"},
      {L"<?xml standalone='&amp;'?><a/>", L"(a)"},
  });
}

// Whitespace between tags is dropped when the element has other children and kept when it is the
// sole content: in the second case c keeps its space, while the three around b and c vanish. A
// space written as &#32; stays even after a child.
TEST(XmlParser, KeepsWhitespaceOnlyWithTextOrAlone) {
  ExpectTrees({
      {L"<a> \r\n\t</a>", L"(a(T[ \r\n\t]))"},
      {L"<a> <b/> <c> </c> </a>", L"(a(b,c(T[ ])))"},
      {L"<a> x <b/> y </a>", L"(a(T[ x ],b,T[ y ]))"},
      {L"<a> <!--c--> </a>", L"(a(C[c]))"},
      {L"<a> <![CDATA[ ]]> </a>", L"(a(D[ ]))"},
      {L"<a> <b></b>&#32;</a>", L"(a(b,T[ ]))"},
  });
}

// Decoding happens once, so &amp;lt; yields the four characters &lt; and no bracket. Numbers above
// 0xFFFF become two UTF-16 units: 0x1F600 - 0x10000 = 0xF600, split into 0xD800 + 0x3D and 0xDC00
// + 0x200.
TEST(XmlParser, DecodesReferences) {
  ExpectTrees({
      {L"<a x='&amp;&apos;&quot;'>&gt;&lt;&amp;lt;</a>", L"(a@x=&'\"(T[><&lt;]))"},
      {L"<a>&#65;&#x41;&#x4a;&#x4A;&#00000000000000000066;</a>", L"(a(T[AAJJB]))"},
      {L"<a>&#xFFFF;&#65536;&#x1F600;&#x10FFFF;</a>",
       L"(a(T[\xFFFF\xD800\xDC00\xD83D\xDE00\xDBFF\xDFFF]))"},
      {L"<a>&#xD83D;&#xDE00;</a>", L"(a(T[\xD83D\xDE00]))"},
  });
}

// Positions count from one, and \r\n ends a single line, so an x after it and two spaces is at
// 2:3. Out-of-range numbers are reported at their semicolon. 4294967361 is 2^32 + 65, so a sum
// that wrapped at 32 bits would pass as the letter A.
TEST(XmlParser, ReportsWhereTheSyntaxBreaks) {
  const struct {
    const wchar_t *xml, *code;
  } cases[] = {
      {L"", L"-struc(1:1)"},
      {L" <!--c-->\n", L"-struc(2:1)"},
      {L"x<a/>", L"-struc(1:1)"},
      {L"<a/>\r\n  x", L"-struc(2:3)"},
      {L"<a/><b/>", L"-struc(1:6)"},
      {L"<a>x\n\ny", L"-struc(3:2)"},
      {L"<a></b>", L"-struc(1:7)"},
      {L"<a></ab>", L"-struc(1:8)"},
      {L"<a></ a>", L"-struc(1:6)"},
      {L"<a/></a>", L"-struc(1:8)"},
      {L"<a/></>", L"-struc(1:7)"},
      {L"<a/> </a>", L"-struc(1:7)"},
      {L"<![CDATA[x]]><a/>", L"-struc(1:3)"},

      {L"<", L"(1:2)"},
      {L"<1/>", L"(1:2)"},
      {L"<\xD7/>", L"(1:2)"},
      {L"<a\xD83D\xDE00/>", L"(1:3)"},
      {L"<!DOCTYPE a><a/>", L"(1:3)"},
      {L" <?xml?><a/>", L"(1:3)"},
      {L"<a><?pi?></a>", L"(1:5)"},
      {L"<a", L"(1:3)"},
      {L"<a/ >", L"(1:4)"},
      {L"<a b/>", L"(1:5)"},
      {L"<a b='1'c='2'/>", L"(1:9)"},
      {L"<a></a b>", L"(1:8)"},

      {L"<a b=c/>", L"-attval(1:6)"},
      {L"<a b='<'/>", L"-attval(1:7)"},
      {L"<a b='c\"", L"-attval(1:9)"},
      {L"<?xml version='<'?>", L"-attval(1:16)"},

      {L"<a>& </a>", L"-entity(1:5)"},
      {L"<a>&nbsp;</a>", L"-entity(1:5)"},
      {L"<a b='&amp'/>", L"-entity(1:11)"},
      {L"<a>&#;</a>", L"-entity(1:6)"},
      {L"<a>&#X41;</a>", L"-entity(1:6)"},
      {L"<a>&#6a;</a>", L"-entity(1:7)"},
      {L"<a>&#0;</a>", L"-entity(1:7)"},
      {L"<a>&#x110000;</a>", L"-entity(1:13)"},
      {L"<a>&#4294967361;</a>", L"-entity(1:16)"},
      {L"<a>&#x10000000000000041;</a>", L"-entity(1:24)"},

      {L"<!-x-->", L"-comment(1:4)"},
      {L"<!--a--b-->", L"-comment(1:8)"},
      {L"<!--a--->", L"-comment(1:8)"},
      {L"<!--a\nb-", L"-eof(2:3)"},
      {L"<a><![CDATa[]]></a>", L"-cdata(1:11)"},
      {L"<a><![CDATA[x]]", L"-eof(1:16)"},

      {L"<? xml?>", L"-header(1:3)"},
      {L"<?XML?>", L"-header(1:6)"},
      {L"<?xml version?>", L"-header(1:14)"},
      {L"<?xml version=1?>", L"-header(1:15)"},
      {L"<?xml version='1'encoding='x'?>", L"-header(1:18)"},
      {L"<?xml standalone='y' version='1'?>", L"-header(1:29)"},
      {L"<?xml version='1' version='1'?>", L"-header(1:26)"},
      {L"<?xml version='1'? >", L"-header(1:19)"},
  };
  for (const auto& broken : cases) {
    EXPECT_EQ(ErrorOf([&] { Parse(broken.xml); }).layers(),
              XmlError(BaseString(L"xml-parser-syntax") + broken.code))
        << BaseString(broken.xml);
  }
}

// The sample must end with the > that closes its root. After a trailing space or comment, the
// prefix without it would be a complete document and the loop would fail.
TEST(XmlParser, RefusesEveryTruncatedDocument) {
  const std::wstring_view xml =
      L"<?xml version='1.0'?><!--c--><a b=\"&quot;\"> x&#x41;<![CDATA[d]]><e/></a >";
  EXPECT_EQ(Describe(Parse(xml)), L"(C[c],a@b=\"(T[ xA],D[d],e))");
  for (std::size_t length = 0; length < xml.size(); ++length) {
    const BaseString code = TextCodeOf([&] { Parse(xml.substr(0, length)); });
    EXPECT_TRUE(code.view().starts_with(L"xml-parser-syntax")) << length;
  }
}

}  // namespace
}  // namespace test
