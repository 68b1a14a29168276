#include <windows.h>

#include "support/test.h"

namespace test {
namespace {

TEST(Binary, CopiesShareUntilOneIsWritten) {
  using namespace std::string_view_literals;
  const std::pair<std::function<void(Binary&)>, std::string_view> cases[] = {
      {[](Binary& b) { b += Bytes("d"); }, "abcd"},
      {[](Binary& b) { b += b; }, "abcabc"},
      {[](Binary& b) { b += Binary(); }, "abc"},
      {[](Binary& b) { b.SetSize(2); }, "ab"},
      {[](Binary& b) { b.SetSize(2), b.SetSize(4); }, "ab\0\0"sv},
      {[](Binary& b) { b.SetSize(2, false); }, "\0\0"sv},
      {[](Binary& b) { b.Extend(1, true, true); }, "abc\0"sv},
      {[](Binary& b) { b.PrepareWriting(1, true, true)[0] = 'A'; }, "Abc"},
      {[](Binary& b) { b = b.Slice(1, 5); }, "bc"},
      {[](Binary& b) { b.Clear(); }, ""},
  };
  const Binary original = Bytes("abc");
  for (const auto& [change, expected] : cases) {
    Binary shared = original;
    Binary alone = Bytes("abc");
    change(shared);
    change(alone);
    EXPECT_EQ(shared, Bytes(expected));
    EXPECT_EQ(alone, Bytes(expected));
    EXPECT_EQ(Text(original), "abc");
  }
  EXPECT_EQ((Binary() + original).data(), original.data());
}

TEST(Binary, GrowsGeometrically) {
  Binary bytes;
  int moves = 0;
  for (int i = 0; i < 100'000; ++i) {
    const std::uint32_t capacity = bytes.capacity();
    bytes.Extend(1);
    moves += bytes.capacity() != capacity;
  }
  EXPECT_LE(moves, 20);
}

TEST(Binary, RefusesWhatLiesBeyondIt) {
  Binary bytes = Bytes("abc");
  for (const std::size_t count : {std::size_t{0xFFFFFFFD}, std::size_t{1} << 32, SIZE_MAX - 1}) {
    EXPECT_EQ(CodeOf([&] { bytes.Extend(count); }), DWORD{ERROR_ARITHMETIC_OVERFLOW});
  }
  char copy[4] = {};
  EXPECT_EQ(CodeOf([&] { bytes.CopyTo(copy, 3, 1); }), 0xE7210004);
  EXPECT_EQ(CodeOf([&] { bytes.CopyTo(copy, 2, SIZE_MAX); }), 0xE7210004);
  bytes.CopyTo(copy, 2, 1);
  EXPECT_STREQ(copy, "bc");
}

}  // namespace
}  // namespace test
