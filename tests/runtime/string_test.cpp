#include <windows.h>

#include <string>

#include "support/test.h"

namespace test {
namespace {

TEST(Strings, CapacitiesAreRounded) {
  const std::pair<std::size_t, std::uint32_t> wide[] = {{0, 2},     {1, 16},    {7, 16},   {8, 32},
                                                        {127, 256}, {128, 512}, {300, 768}};
  for (const auto& [length, capacity] : wide) {
    EXPECT_EQ(BaseString(std::wstring(length, L'x')).capacity(), capacity) << length;
  }
  const std::pair<std::size_t, std::uint32_t> narrow[] = {{0, 1},     {7, 8},     {8, 16},
                                                          {127, 128}, {128, 256}, {256, 384}};
  for (const auto& [length, capacity] : narrow) {
    EXPECT_EQ(NarrowString(std::string(length, 'x')).capacity(), capacity) << length;
  }
}

TEST(Strings, CopiesShareUntilOneIsWritten) {
  const std::pair<std::function<void(BaseString&)>, const wchar_t*> cases[] = {
      {[](BaseString& s) { s.Append(L"!"); }, L"abc  !"},
      {[](BaseString& s) { s.Append(s); }, L"abc  abc  "},
      {[](BaseString& s) { s.Append(s.c_str() + 4); }, L"abc   "},
      {[](BaseString& s) { s.AppendChars(L'-', 3); }, L"abc  ---"},
      {[](BaseString& s) { s.AssignText(s.c_str() + 2); }, L"c  "},
      {[](BaseString& s) { s.AssignText(nullptr); }, L""},
      {[](BaseString& s) { s.AssignRange(s.c_str() + 1, s.c_str() + 3); }, L"bc"},
      {[](BaseString& s) { s.AssignRange(s.c_str() + 3, s.c_str() + 1); }, L""},
      {[](BaseString& s) { s.TrimRight(L" c"); }, L"ab"},
      {[](BaseString& s) { s.TrimRight(L" abc"); }, L""},
      {[](BaseString& s) { s.Format(L"%s%d", s, 7); }, L"abc  7"},
      {[](BaseString& s) { s.Reserve(0, true)[0] = L'A'; }, L"Abc  "},
      {[](BaseString& s) { s.Clear(); }, L""},
  };
  const BaseString original = L"abc  ";
  for (const auto& [change, expected] : cases) {
    BaseString shared = original;
    EXPECT_EQ(shared.c_str(), original.c_str());
    BaseString alone = original.c_str();
    change(shared);
    change(alone);
    EXPECT_EQ(shared, expected);
    EXPECT_EQ(alone, expected);
    EXPECT_EQ(original, L"abc  ");
  }
}

TEST(Strings, AnImpossibleSizeLeavesTheTextIntact) {
  BaseString text = L"kept";
  for (const std::size_t size : {std::size_t{1} << 32, SIZE_MAX, SIZE_MAX / 2}) {
    EXPECT_EQ(CodeOf([&] { text.Reserve(size, false); }), DWORD{ERROR_ARITHMETIC_OVERFLOW});
    EXPECT_EQ(CodeOf([&] { text.AppendChars(L'x', size); }), DWORD{ERROR_ARITHMETIC_OVERFLOW});
  }
  EXPECT_EQ(text, L"kept");
}

TEST(Strings, CompositeNamesSplitAtTheFirstBar) {
  const struct {
    const wchar_t *name, *head, *tail;
  } cases[] = {{L"a|b|c", L"a", L"b|c"}, {L"abc", L"", L"abc"}, {L"a|", L"a", L""}};
  for (const auto& [name, head, tail] : cases) {
    EXPECT_EQ(BaseString(name).HeadBeforeBar(), head);
    EXPECT_EQ(BaseString(name).TailAfterBar(), tail);
    EXPECT_EQ(BaseString::JoinWithBar(head, tail), name);
  }
}

TEST(Strings, FormattingGrowsToFitOrFails) {
  BaseString text;
  EXPECT_EQ(text.Format(L"%300s", L"end"), 602U);
  EXPECT_EQ(text.view(), std::wstring(297, L' ') + L"end");
  EXPECT_EQ(FormatNarrowString("%s-%04x", NarrowString("id"), 255), "id-00ff");
  // No ANSI code page has this character, so no buffer would ever be large enough.
  EXPECT_FALSE(ErrorOf([] { FormatNarrowList("%ls", L"\xD800"); }).empty());
}

TEST(Strings, Utf8IsCutAtANulOrAnIncompleteSequence) {
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"", L""},
      {"e2 82", L""},
      {"41 e2 82 ac", L"A\x20AC"},
      {"41 c3", L"A"},
      {"41 00 42", L"A"},
      {"f0 9f 98 80", L"\xD83D\xDE00"},
      {"41 f0 9f 98", L"A"},
      {"41 e0 a0", L"A"},
      {"41 ed 9f", L"A"},
      {"41 f4 8f bf", L"A"},
      // Bytes that no further byte makes UTF-8 are decoded at the end as anywhere else, as Python's
      // UTF-8 decoder replaces them.
      {"41 f8 80 80 80 80", L"A\xFFFD\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"41 ff 80 80 80", L"A\xFFFD\xFFFD\xFFFD\xFFFD"},
      {"41 c1", L"A\xFFFD"},
      {"41 e0 9f", L"A\xFFFD\xFFFD"},
      {"41 ed a0", L"A\xFFFD\xFFFD"},
      {"41 f0 8f", L"A\xFFFD\xFFFD"},
      {"41 f4 90", L"A\xFFFD\xFFFD"},
      {"41 f5", L"A\xFFFD"},
  };
  for (const auto& [digits, expected] : cases) {
    const Binary bytes = Hex(digits);
    EXPECT_EQ(BaseString::FromUtf8(bytes.data(), bytes.size()), expected) << digits;
  }
  EXPECT_EQ(BaseString::FromUtf8("\xC3\xA9"), L"\xE9");
  EXPECT_EQ(WideToUtf8(L"A\x20AC"), Hex("41 e2 82 ac 00"));
  EXPECT_EQ(WideToUtf8(L""), Hex("00"));
}

TEST(Strings, NarrowTextIsInTheAnsiCodePage) {
  ASSERT_EQ(GetACP(), 1252U);
  EXPECT_EQ(BaseString::FromNarrow("5 \x80"), L"5 \x20AC");
  EXPECT_EQ(NarrowString::FromWide(L"5 \x20AC"), "5 \x80");
  EXPECT_TRUE(BaseString::FromNarrow(nullptr).empty());
  EXPECT_TRUE(NarrowString::FromWide(nullptr).empty());
}

}  // namespace
}  // namespace test
