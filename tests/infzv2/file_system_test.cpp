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

TEST(FileSystem, TheProgramsPathLeadsToItsNeighbours) {
  const auto program =
      Object::CreateObject<PathFactory>()->CreatePath(PathFactory::Kind::kProgram, {}, false);
  EXPECT_EQ(program->GetPath(), Module::GetFileName());
  EXPECT_EQ(program->GetParent()->GetChild(L"zvbase.dll")->GetType(), Io::Path::Type::kFile);
  EXPECT_EQ(program->GetChild(L"my.log")->GetPath(), BuildFile(L"my.log"));
  EXPECT_EQ(program->GetChild(L"C:\\my.log")->GetPath(), L"C:\\my.log");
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
