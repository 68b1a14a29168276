/*
 * Asks the real help class to open a page while a recording program stands in for the viewer, and
 * compares what that program logged with the start that was expected. An address is made of a
 * language folder, the file and, after "::", a page or topic. `Show` makes the call under the
 * recorder and returns the record, which is empty when nothing was started. The RecordingViewer
 * therefore has to exist before the first call of a test.
 */
#include "zv/gui/show_help.h"

#include <filesystem>
#include <fstream>

#include "help_viewer.h"
#include "support/test.h"
#include "zv/framework/language.h"

namespace test {
namespace {

BaseString Show(const RecordingViewer& viewer, const wchar_t* location,
                const wchar_t* topic = nullptr, std::uint16_t language_id = 0x0409) {
  return viewer.Record([&] {
    Object::CreateObject<Gui::ShowHelp>()->Show(nullptr, location, 0, topic, language_id);
  });
}

TEST(ShowHelp, StartsTheViewerOnFilePageAndTopic) {
  const struct {
    const wchar_t *location, *topic, *address;
  } cases[] = {
      {L"", nullptr, L"0409\\qshome.chm"},
      {L"", L"a.htm", L"0409\\qshome.chm::a.htm"},
      {L"my help.chm::/a.htm", nullptr, L"0409\\my help.chm::/a.htm"},
      {L"x.chm::/../a.htm", L"b", L"0409\\x.chm::/../a.htm::b"},
      {L"x.chm", L"", L"0409\\x.chm::"},
      {L"a\\..\\..x.chm", nullptr, L"0409\\a\\..\\..x.chm"},
      {L"x.chm::a\\", nullptr, L"0409\\x.chm::a\\"},
      {L"x.chm", L"b\\\\", L"0409\\x.chm::b\\\\"},
      {L"x\\", nullptr, L"0409\\x\\"},
      {L"x.chm::\\a\\b", L"\\", L"0409\\x.chm::\\a\\b::\\"},
  };
  const RecordingViewer viewer;
  for (const auto& [location, topic, address] : cases) {
    const BaseString record = Show(viewer, location, topic);
    // Windows reads a backslash right before a closing quote as escaping it, so such an address
    // cannot simply be put in quotes. Only the arguments as parsed, at the end of the record, are
    // compared.
    if (std::wstring_view(address).ends_with(L'\\')) {
      // Quoted in a way of its own, which the viewer must read back as the caller's text.
      EXPECT_TRUE(record.view().ends_with(RecordingViewer::ArgumentsOpening(address).view()))
          << record;
    } else {
      EXPECT_EQ(record, RecordingViewer::Opening(address));
    }
  }
}

TEST(ShowHelp, StartsWindowsViewerAndNotOneInTheCurrentFolder) {
  const RecordingViewer viewer;
  const TempFolder folder;
  folder.CopyFromBuild(L"recording_viewer.exe");
  ASSERT_TRUE(
      MoveFileW(folder.PathOf(L"recording_viewer.exe").c_str(), folder.PathOf(L"hh.exe").c_str()));
  ASSERT_TRUE(SetCurrentDirectoryW(folder.path().c_str()));
  // Declared after `folder` and so run before its destructor: Windows does not remove a folder
  // that is a process's current one.
  const ScopeExit back([] { SetCurrentDirectoryW(BuildFile(L"").c_str()); });
  EXPECT_EQ(Show(viewer, L"x.chm"), RecordingViewer::Opening(L"0409\\x.chm"));
}

TEST(ShowHelp, PrefersTheLanguagesFileToTheEnglishOne) {
  const std::filesystem::path help_folder = BuildFile(L"mui").c_str();
  std::filesystem::create_directories(help_folder / "040C");
  const ScopeExit remove([&] { std::filesystem::remove_all(help_folder); });
  std::ofstream(help_folder / "040C" / "x.chm").put('x');

  const RecordingViewer viewer;
  EXPECT_EQ(Show(viewer, L"x.chm::a", nullptr, 0x040C), viewer.Opening(L"040C\\x.chm::a"));
  // This test makes no y.chm in either language, so the English path is the fallback without a
  // check that the file exists.
  EXPECT_EQ(Show(viewer, L"y.chm::a", nullptr, 0x040C), viewer.Opening(L"0409\\y.chm::a"));

  Object::CreateObject<Nls::Language::Creator>()->CreateLanguage(0x040C)->MakeCurrent();
  // Language 0 stands for the current language, made 040C above. The next line shows that a given
  // language without a file falls back to English, not to the current one.
  EXPECT_EQ(Show(viewer, L"x.chm", nullptr, 0), viewer.Opening(L"040C\\x.chm"));
  EXPECT_EQ(Show(viewer, L"x.chm", nullptr, 0x0407), viewer.Opening(L"0409\\x.chm"));
}

TEST(ShowHelp, StartsNothingForAQuoteOrAFileOutsideItsFolder) {
  const RecordingViewer viewer;
  for (const wchar_t* location :
       {L"x\" -decompile \"y", L"x.chm::\"", L"..\\x.chm", L"../x.chm::a", L"..", L"\\..\\x.chm",
        L".\\..\\x.chm", L"a/../../x.chm", L"a\\\\..\\..\\x.chm", L".. \\x.chm", L" \\..\\x.chm"}) {
    // In a\\..\..\x.chm the doubled separator parts only one name, so the second step up leaves
    // the folder. The accepted a\..\..x.chm differs, as ..x.chm is an ordinary name.
    EXPECT_EQ(Show(viewer, location), L"") << location;
  }
  EXPECT_EQ(Show(viewer, L"x.chm", L"a\" \"b"), L"");
}

}  // namespace
}  // namespace test
