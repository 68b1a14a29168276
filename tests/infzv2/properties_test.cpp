#include "zv/runtime/properties.h"

#include <windows.h>

#include "support/test.h"

namespace test {
namespace {

void Fill(Properties& bag) {
  bag.SetString(L"a", L"replaced");
  bag.SetNumber(L"a", 7);
  bag.SetString(L"b", L"a text that is longer than the first buffer");
  bag.SetBinary(L"c", Hex("00 01 02"));
  bag.SetHandle(L"d", Handle{1ULL << 40});
  bag.SetNumber(L"e", 0);
  bag.Delete(L"e");
  bag.Delete(L"never there");
}

void ExpectFilled(const Properties& bag) {
  EXPECT_EQ(bag.EnumProperties(), (std::vector<BaseString>{L"a", L"b", L"c", L"d"}));
  EXPECT_EQ(bag.GetNumber(L"a"), 7U);
  EXPECT_EQ(bag.GetString(L"b"), L"a text that is longer than the first buffer");
  EXPECT_EQ(bag.GetBinary(L"c"), Hex("00 01 02"));
  EXPECT_EQ(bag.GetHandle(L"d"), Handle{1ULL << 40});
  EXPECT_EQ(bag.GetType(L"e"), Value::Type::kEmpty);
  EXPECT_EQ(CodeOf([&] { bag.GetBinary(L"e"); }), 0xE7210005);
  EXPECT_EQ(TextCodeOf([&] { bag.GetBinary(L"a"); }), L"bad val type 3");
}

TEST(Properties, AnImportReplacesEverythingOrNothing) {
  MemoryProperties original;
  Fill(original);
  const Binary exported = original.Export();

  MemoryProperties copy;
  copy.SetNumber(L"old", 1);
  for (std::size_t size = 0; size < exported.size(); ++size) {
    EXPECT_EQ(CodeOf([&] { copy.Import(exported.Slice(0, size)); }), 0xE7210004);
  }
  EXPECT_EQ(copy.GetNumber(L"old"), 1U);
  copy.Import(exported);
  ExpectFilled(copy);
}

TEST(Properties, APersistentBagIsARegistryKey) {
  const BaseString path = BaseString::FromFormat(L"zv-test-%u", GetCurrentProcessId());
  const BaseString key = BaseString(L"SOFTWARE\\") + path;
  const ScopeExit remove_key([&] { RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str()); });
  PersistentProperties reader;
  reader.Open(path, true);
  EXPECT_TRUE(reader.EnumProperties().empty());
  EXPECT_EQ(CodeOf([&] { reader.SetNumber(L"a", 1); }), 0xE7210006);

  PersistentProperties writer;
  writer.Open(path, false);
  Fill(writer);
  ExpectFilled(reader);

  RegSetKeyValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"unterminated", REG_SZ, L"abc", 5);
  EXPECT_EQ(reader.GetString(L"unterminated"), L"ab");
  writer.Clear();
  EXPECT_TRUE(reader.EnumProperties().empty());
}

}  // namespace
}  // namespace test
