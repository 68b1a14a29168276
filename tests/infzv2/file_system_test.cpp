#include "zv/framework/file_system.h"

#include <windows.h>

#include <algorithm>

#include "support/temp_folder.h"
#include "support/test.h"

namespace test {
namespace {

using Io::Fs::PathFactory;
using Access = Io::Path::Access;
using IfExists = Io::Path::IfExists;
using IfMissing = Io::Path::IfMissing;

FacePtr<Io::Path> PathTo(const BaseString& text, bool must_exist = false) {
  return Object::CreateObject<PathFactory>()->CreatePath(PathFactory::Kind::kText, Value(text),
                                                         must_exist);
}

TEST(FileSystem, PathsAreTakenApart) {
  const struct {
    const wchar_t *text, *path, *name, *parent, *root;
  } cases[] = {
      {L"C:\\a\\b.txt", L"C:\\a\\b.txt", L"b.txt", L"C:\\a", L"C:\\"},
      {L"C:/a/x/../", L"C:\\a", L"a", L"C:\\", L"C:\\"},
      {L"C:\\", L"C:\\", L"", L"", L"C:\\"},
      {L"\\\\host\\share\\a", L"\\\\host\\share\\a", L"a", L"\\\\host\\share\\",
       L"\\\\host\\share\\"},
      {L"\\\\host\\share", L"\\\\host\\share", L"", L"", L"\\\\host\\share"},
      {L"\\\\?\\UNC\\host\\share\\a", L"\\\\?\\UNC\\host\\share\\a", L"a",
       L"\\\\?\\UNC\\host\\share\\", L"\\\\?\\UNC\\host\\share\\"},
      {L"\\\\?\\UNC\\host\\share", L"\\\\?\\UNC\\host\\share", L"", L"",
       L"\\\\?\\UNC\\host\\share"},
  };
  for (const auto& expected : cases) {
    const auto path = PathTo(expected.text);
    EXPECT_EQ(path->GetPath(), expected.path);
    EXPECT_EQ(path->GetName(), expected.name);
    EXPECT_EQ(path->GetParent() ? path->GetParent()->GetPath() : L"", expected.parent);
    EXPECT_EQ(path->GetRoot()->GetPath(), expected.root);
  }
  EXPECT_TRUE(ErrorOf([] { PathTo(L"C:\\missing", true); }).HasCode(ErrorCode::kNotFound));
}

TEST(FileSystem, AChildIsTakenFromThePathsOwnDriveAsWindowsTakesIt) {
  // From ntpath.normpath(ntpath.join(base, child)). A drive-relative child on another drive, which
  // ntpath leaves relative to that drive's current folder, is taken from the drive's root (*).
  const struct {
    const wchar_t *base, *child, *path, *root;
  } cases[] = {
      {L"C:\\base\\dir", L"\\rooted", L"C:\\rooted", L"C:\\"},
      {L"C:\\base\\dir", L"/rooted", L"C:\\rooted", L"C:\\"},
      {L"C:\\base\\dir", L"C:drel", L"C:\\base\\dir\\drel", L"C:\\"},
      {L"C:\\base\\dir", L"Z:drel", L"Z:\\drel", L"Z:\\"},  // *
      {L"C:\\base\\dir", L"D:\\abs\\x", L"D:\\abs\\x", L"D:\\"},
      {L"C:\\base\\dir", L"..\\up", L"C:\\base\\up", L"C:\\"},
      {L"C:\\base\\dir", L"sub/leaf", L"C:\\base\\dir\\sub\\leaf", L"C:\\"},
      {L"C:\\base\\dir", L"\\\\host\\share\\x", L"\\\\host\\share\\x", L"\\\\host\\share\\"},
      {L"\\\\host\\share\\dir", L"\\rooted", L"\\\\host\\share\\rooted", L"\\\\host\\share\\"},
      {L"\\\\host\\share\\dir", L"..\\..\\x", L"\\\\host\\share\\x", L"\\\\host\\share\\"},
      {L"\\\\host\\share\\dir", L"C:drel", L"C:\\drel", L"C:\\"},  // *
      {L"\\\\?\\UNC\\host\\share\\dir", L"x", L"\\\\?\\UNC\\host\\share\\dir\\x",
       L"\\\\?\\UNC\\host\\share\\"},
      {L"\\\\?\\UNC\\host\\share\\dir", L"..\\..\\x", L"\\\\?\\UNC\\host\\share\\x",
       L"\\\\?\\UNC\\host\\share\\"},
      {L"\\\\?\\UNC\\host\\share\\dir", L"\\rooted", L"\\\\?\\UNC\\host\\share\\rooted",
       L"\\\\?\\UNC\\host\\share\\"},
      {L"\\\\?\\UNC\\host\\share\\dir", L"..", L"\\\\?\\UNC\\host\\share\\",
       L"\\\\?\\UNC\\host\\share\\"},
      {L"\\\\?\\C:\\dir", L"\\rooted", L"\\\\?\\C:\\rooted", L"\\\\?\\C:\\"},
      {L"\\\\?\\C:\\dir", L"..\\..\\x", L"\\\\?\\C:\\x", L"\\\\?\\C:\\"},
  };
  // The current folder, which must not count, is neither a root nor on the drive of most bases.
  ASSERT_TRUE(SetCurrentDirectoryW(BuildFile(L"").c_str()));
  ASSERT_EQ(BuildFile(L"").view().substr(0, 3), L"Z:\\");
  for (const auto& expected : cases) {
    const auto path = PathTo(expected.base)->GetChild(expected.child);
    EXPECT_EQ(path->GetPath(), expected.path) << expected.base << " " << expected.child;
    EXPECT_EQ(path->GetRoot()->GetPath(), expected.root) << expected.path;
  }
}

TEST(FileSystem, TheProgramsPathLeadsToItsNeighbours) {
  const auto program =
      Object::CreateObject<PathFactory>()->CreatePath(PathFactory::Kind::kProgram, {}, false);
  EXPECT_EQ(program->GetPath(), Module::GetFileName());
  EXPECT_EQ(program->GetParent()->GetChild(L"zvbase.dll")->GetType(), Io::Path::Type::kFile);
  EXPECT_EQ(program->GetChild(L"my.log")->GetPath(), BuildFile(L"my.log"));
  EXPECT_EQ(program->GetChild(L"C:\\my.log")->GetPath(), L"C:\\my.log");
  const BaseString drive(program->GetPath().view().substr(0, 2));
  EXPECT_EQ(program->GetChild(drive + L"my.log")->GetPath(), BuildFile(L"my.log"));
  EXPECT_EQ(program->GetChild(L"\\my.log")->GetPath(), drive + L"\\my.log");
}

TEST(FileSystem, OpeningFollowsTheCallersWishes) {
  const struct {
    bool exists;
    IfExists if_exists;
    IfMissing if_missing;
    std::uint32_t code;
    std::uint64_t size;
  } cases[] = {
      {true, IfExists::kOpen, IfMissing::kFail, 0, 3},
      {true, IfExists::kOpen, IfMissing::kCreate, 0, 3},
      {true, IfExists::kReplace, IfMissing::kFail, 0, 0},
      {true, IfExists::kFail, IfMissing::kCreate, ERROR_FILE_EXISTS, 0},
      {false, IfExists::kOpen, IfMissing::kCreate, 0, 0},
      {false, IfExists::kOpen, IfMissing::kFail, ERROR_FILE_NOT_FOUND, 0},
      {false, IfExists::kFail, IfMissing::kFail, ERROR_FILE_NOT_FOUND, 0},
  };
  for (const auto& wish : cases) {
    const TempFolder folder;
    if (wish.exists) folder.Write(L"f", Bytes("abc"));
    const auto open = [&] {
      const auto file =
          PathTo(folder.PathOf(L"f"))
              ->OpenFile(Access::kWrite, Access::kNone, wish.if_exists, wish.if_missing);
      EXPECT_EQ(file->GetSize(), wish.size);
    };
    EXPECT_EQ(CodeOf(open), wish.code) << &wish - cases;
  }
}

TEST(FileSystem, FilesAreReadAndWrittenAtPositions) {
  const TempFolder folder;
  const auto path = PathTo(folder.PathOf(L"f"));
  const auto open = [&](Access access, Access share) {
    return path->OpenFile(access, share, IfExists::kOpen, IfMissing::kCreate);
  };
  auto file = open(Access::kReadWrite, Access::kRead);
  file->GetSink()->Write(Bytes("abcdef"));
  file->Write(2, Bytes("XY"));
  file->SetSize(5);
  file->Flush();
  EXPECT_EQ(Text(file->Read(3, 0xFFFFFFFF)), "Ye");
  EXPECT_TRUE(file->Read(5, 1).empty());
  EXPECT_EQ(CodeOf([&] { file->Write(~0ULL, Bytes("!")); }), DWORD{ERROR_NEGATIVE_SEEK});
  EXPECT_EQ(CodeOf([&] { open(Access::kWrite, Access::kReadWrite); }),
            DWORD{ERROR_SHARING_VIOLATION});

  file = open(Access::kRead, Access::kReadWrite);
  EXPECT_EQ(Text(Io::Source::ReadAll(file->GetSource())), "abXYe");
  EXPECT_EQ(TextCodeOf([&] { file->GetSink(); }), L"sink-on-nonwfile");
  file = nullptr;
  EXPECT_EQ(TextCodeOf([&] { open(Access::kWrite, Access::kNone)->GetSource(); }),
            L"source-on-nonrfile");
  folder.RunShell("test \"$(cat f)\" = abXYe");
}

TEST(FileSystem, FoldersAreMadeListedAndDeleted) {
  struct NotB : Faces<Io::Folder::Filter> {
    bool Accept(const BaseString& name) override { return name != L"b.txt"; }
  };
  const TempFolder temp;
  const auto path = PathTo(temp.PathOf(L"sub"));
  EXPECT_TRUE(ErrorOf([&] {
                path->OpenFolder(IfExists::kOpen, IfMissing::kFail);
              }).HasCode(ErrorCode::kNotFound));
  const auto folder = path->OpenFolder(IfExists::kFail, IfMissing::kCreate);
  const std::vector<BaseString> names = {L"a.txt", L"b.txt", L"c.log"};
  for (const BaseString& name : names) temp.Write(BaseString(L"sub\\") + name, {});

  std::vector<BaseString> listed = folder->Enumerate(L"", nullptr);
  std::sort(listed.begin(), listed.end());
  EXPECT_EQ(listed, names);
  EXPECT_EQ(folder->Enumerate(L"*.txt", Make<NotB>()), std::vector{names[0]});
  EXPECT_TRUE(folder->Enumerate(L"..\\*", nullptr).empty());

  EXPECT_EQ(CodeOf([&] { path->Delete(); }), DWORD{ERROR_DIR_NOT_EMPTY});
  for (const BaseString& name : names) path->GetChild(name)->Delete();
  path->Delete();
  EXPECT_EQ(path->GetType(), Io::Path::Type::kNothing);
}

}  // namespace
}  // namespace test
