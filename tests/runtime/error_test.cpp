#include <windows.h>

#include <stdexcept>

#include "support/test.h"
#include "zv/runtime/archive.h"

namespace test {
namespace {

Error ThreeLayers() {
  Error error = Error::WithInternalLayer("open(%s,%d,%x)", "zip", BaseString(L"100%s"), -1, 255);
  error.AddLayer(ErrorCode::kContext, L"Opening the archive");
  error.AddLayer(ErrorCode::kNotFound, L"");
  return error;
}

TEST(Error, DescribesEachLayer) {
  const Error error = ThreeLayers();
  EXPECT_EQ(error.GetTextCode(0), L"open(100%s,-1,ff)");
  EXPECT_EQ(error.GetTextCode(2), L"0xe7210005");
  EXPECT_EQ(error.GetTextCode(3), L"");
  EXPECT_EQ(error.Format(),
            L"An internal error occurred. (zip: open(100%s,-1,ff))\n"
            L"Opening the archive\n"
            L"The item was not found.");
  EXPECT_TRUE(error.HasCode(0xE7210005));
  EXPECT_FALSE(error.HasCode(0xE7210004));
  std::size_t layer = 0;
  EXPECT_TRUE(error.TranslateIndex(2, layer) && layer == 2);
  EXPECT_FALSE(error.TranslateIndex(3, layer));
}

TEST(Error, CarriesWindowsMessages) {
  const std::vector<Error::Layer> expected = {{5, L"Access denied.", L""},
                                              {0xE7210000, L"C:\\file", L""}};
  EXPECT_EQ(Error::FromSystemError(ERROR_ACCESS_DENIED, L"C:\\file").layers(), expected);
  EXPECT_EQ(Error::WithLayer(ERROR_ACCESS_DENIED).Format(), L"Access denied.");
  EXPECT_EQ(Error::FromSystemError(0x12345678).Format(), L"Error 0x12345678 occurred.");
  wchar_t too_small[4];
  EXPECT_EQ(WcsTraits::SystemError(ERROR_ACCESS_DENIED, too_small, 4), 0);
}

TEST(Error, CopiesShareLayersButNotChangesOrLockCounts) {
  const std::uint32_t before = LiveObjects::Count().program;
  {
    const Error original = ThreeLayers();
    Error copy = original;
    EXPECT_EQ(LiveObjects::Count().program, before + 2);
    EXPECT_EQ(&copy.layers(), &original.layers());
    copy.AddLayer(7, L"first", false);
    EXPECT_EQ(copy.GetDescription(0), L"first");
    EXPECT_EQ(original.layers(), ThreeLayers().layers());
  }
  EXPECT_EQ(LiveObjects::Count().program, before);
}

TEST(Error, TravelsThroughAnArchive) {
  WriteArchive written;
  written << ThreeLayers();
  ReadArchive archive(written.GetBinary());
  Error received = Error::WithLayer(1);
  archive >> received;
  EXPECT_EQ(received.layers(), ThreeLayers().layers());

  ReadArchive boastful(Hex("1013485b ffffffff 01000000 00000000 00000000"));
  EXPECT_EQ(CodeOf([&] { boastful >> received; }), 0xE7210004);
  EXPECT_EQ(received.layers(), ThreeLayers().layers());
}

TEST(Error, StandsInForAnyException) {
  const auto convert = [](auto exception) {
    try {
      throw exception;
    } catch (...) {
      return Error::FromCurrentException();
    }
  };
  EXPECT_EQ(convert(ThreeLayers()).layers(), ThreeLayers().layers());
  EXPECT_TRUE(convert(std::bad_alloc()).HasCode(ERROR_NOT_ENOUGH_MEMORY));
  EXPECT_EQ(convert(std::logic_error("why")).GetTextCode(), L"exception(why)");
  EXPECT_EQ(convert(7).GetTextCode(), L"exception");
}

}  // namespace
}  // namespace test
