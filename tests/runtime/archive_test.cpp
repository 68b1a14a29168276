#include "zv/runtime/archive.h"

#include "support/test.h"

namespace test {
namespace {

// A flag, a 16-bit number, a 32-bit number, an id with a string, the empty string, and a nested
// archive that holds a 64-bit number.
constexpr char kNative[] =
    "1013485b 01 00 0201 06050403 0e0d0c0b0a090807 08000000 b0040000 610062006300 0000"
    "00000000 08000000 2a00000000000000";
constexpr char kSwapped[] =
    "1113485b ff 00 0102 03040506 0708090a0b0c0d0e 00000008 000004b0 610062006300 0000"
    "00000000 00000008 000000000000002a";
constexpr char kUnaligned[] =
    "0013485b 01 0201 06050403 0e0d0c0b0a090807 08000000 b0040000 610062006300 0000"
    "00000000 08000000 2a00000000000000";

void ReadSample(const Binary& bytes) {
  ReadArchive archive(bytes);
  EXPECT_TRUE(archive.ReadBool());
  EXPECT_EQ(archive.ReadUInt16(), 0x0102);
  EXPECT_EQ(archive.ReadUInt32(), 0x03040506U);
  EXPECT_EQ(archive.ReadIdString(), (IdString{0x0708090a0b0c0d0e, L"abc"}));
  EXPECT_EQ(archive.ReadString(), L"");
  ReadArchive nested = archive.ReadNested();
  EXPECT_TRUE(archive.IsEnd());
  EXPECT_EQ(nested.ReadUInt64(), 42U);
}

TEST(Archive, WritesTheNativeLayout) {
  WriteArchive archive;
  EXPECT_EQ(archive.GetBinary().data(), nullptr);
  WriteArchive nested;
  nested.WriteUInt64(42);
  archive.WriteBool(true);
  archive.WriteUInt16(0x0102);
  archive.WriteUInt32(0x03040506);
  archive.WriteIdString(0x0708090a0b0c0d0e, L"abc");
  archive.WriteString(L"");
  archive.AppendArchive(nested);
  EXPECT_EQ(archive.GetBinary(), Hex(kNative));
}

TEST(Archive, GapsAreZeroAndCountedFromAfterTheTag) {
  WriteArchive archive;
  archive.WriteUInt32(1);
  const Binary earlier = archive.GetBinary();
  archive.WriteUInt64(2);
  archive.AppendArchive({});
  EXPECT_EQ(archive.GetBinary(),
            Hex("1013485b 01000000 00000000 0200000000000000 0000000000000000"));
  EXPECT_EQ(earlier, Hex("1013485b 01000000"));
}

TEST(Archive, ReadsAllThreeLayoutsAndRefusesEveryCut) {
  for (const char* digits : {kNative, kSwapped, kUnaligned}) {
    const Binary bytes = Hex(digits);
    ReadSample(bytes);
    for (std::size_t size = 0; size < bytes.size(); ++size) {
      EXPECT_EQ(CodeOf([&] { ReadSample(bytes.Slice(0, size)); }), 0xE7210004) << size;
    }
  }
  EXPECT_EQ(CodeOf([] { ReadArchive(Hex("1213485b 00000000")); }), 0xE7210004);
}

TEST(Archive, ANestedArchiveEndsWhereItSays) {
  ReadArchive outer(Hex("1013485b 01000000 00000000 07 000000 09000000"));
  ReadArchive nested = outer.ReadNested();
  EXPECT_TRUE(nested.ReadBool());
  EXPECT_EQ(CodeOf([&] { nested.ReadUInt32(); }), 0xE7210004);
  EXPECT_EQ(outer.ReadUInt32(), 9U);
  EXPECT_EQ(CodeOf([] { ReadArchive(Hex("1013485b fcffffff 00000000")).ReadNested(); }),
            0xE7210004);
}

TEST(Archive, AReceivedStringIsTerminatedOrRefused) {
  const std::pair<const char*, const wchar_t*> cases[] = {
      {"04000000 b0040000 61006200 6300", L"ab"},  // No NUL.
      {"03000000 b0040000 610062", L"a"},          // Half a character.
      {"02000000 b1040000 0061", L"a"},            // Big-endian UTF-16.
      {"03000000 e9fd0000 e282ac", L"\x20AC"},     // UTF-8.
      {"02000000 39300000 6100", nullptr},         // No such code page.
      {"08000000 b0040000 6100", nullptr},        {"f8ffffff b0040000 6100", nullptr},
      {"ffffffff b0040000 6100", nullptr},
  };
  for (const auto& [field, expected] : cases) {
    ReadArchive archive(Hex("1013485b") + Hex(field));
    if (expected) {
      EXPECT_EQ(archive.ReadString(), expected) << field;
    } else {
      const Error::Layer malformed = {0xE7210004, L"", L""};
      EXPECT_EQ(ErrorOf([&] { archive.ReadString(); }).layers(), std::vector{malformed}) << field;
    }
  }
}

}  // namespace
}  // namespace test
