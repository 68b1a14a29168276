#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>

#include "disk_file.h"
#include "factories.h"
#include "zv/framework/file_system.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/unique_handle.h"

namespace Io::Fs {
namespace {

constexpr char kTag[] = "fs";
constexpr DWORD kLongestPath = 32768;

/// The length of "C:\" or "\\server\share\" at the start of a full path.
std::size_t RootLength(std::wstring_view path) {
  std::size_t end = 0;
  for (int slashes = path.starts_with(L"\\\\") ? 4 : 1; slashes > 0; --slashes) {
    end = std::min(path.find(L'\\', end), path.size() - 1) + 1;
  }
  return end;
}

bool IsRelative(std::wstring_view path) {
  const bool has_drive = path.size() > 1 && path[1] == L':';
  return !has_drive && !path.starts_with(L'\\') && !path.starts_with(L'/');
}

BaseString Normalize(const BaseString& path) {
  const DWORD room = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(room, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), room, full.data(), nullptr);
  if (length == 0 || length >= room) throw PathError(ERROR_INVALID_NAME, path);
  full.resize(length);
  if (full.ends_with(L'\\') && length > RootLength(full)) full.pop_back();
  return BaseString(full);
}

BaseString Join(const BaseString& folder, const BaseString& name) {
  return (folder.view().ends_with(L'\\') ? folder : folder + L"\\") + name;
}

class DiskFolder : public Faces<Folder> {
 public:
  explicit DiskFolder(const BaseString& path) : path_(path) {}

  std::vector<BaseString> Enumerate(const BaseString& pattern,
                                    const FacePtr<Filter>& filter) override {
    // A pattern picks among this folder's names; it does not lead to another folder.
    if (pattern.view().find_first_of(L"\\/") != std::wstring_view::npos) return {};

    std::vector<BaseString> names;
    WIN32_FIND_DATAW found;
    const UniqueHandle<HANDLE, FindClose> search(
        FindFirstFileW(Join(path_, pattern.empty() ? L"*" : pattern).c_str(), &found));
    for (bool more = static_cast<bool>(search); more; more = FindNextFileW(search.get(), &found)) {
      const BaseString name = found.cFileName;
      if (name != L"." && name != L".." && (!filter || filter->Accept(name))) names.push_back(name);
    }
    const DWORD end = GetLastError();
    if (end != ERROR_NO_MORE_FILES && end != ERROR_FILE_NOT_FOUND) throw PathError(end, path_);
    return names;
  }

 private:
  const BaseString path_;
};

class DiskPath : public Faces<Path> {
 public:
  explicit DiskPath(const BaseString& path) : path_(Normalize(path)) {}

  BaseString GetPath() override { return path_; }

  BaseString GetName() override { return IsRoot() ? L"" : path_.c_str() + NameOffset(); }

  FacePtr<Path> GetParent() override { return IsRoot() ? nullptr : Prefix(NameOffset()); }

  FacePtr<Path> GetChild(const BaseString& path) override {
    if (!IsRelative(path.view())) return Make<DiskPath>(path);
    if (GetType() == Type::kFile && !IsRoot()) return GetParent()->GetChild(path);
    return Make<DiskPath>(Join(path_, path));
  }

  FacePtr<Path> GetRoot() override { return Prefix(RootLength(path_.view())); }

  Type GetType() override {
    const DWORD attributes = GetFileAttributesW(path_.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return Type::kNothing;
    return attributes & FILE_ATTRIBUTE_DIRECTORY ? Type::kFolder : Type::kFile;
  }

  std::uint32_t GetAttributes() override {
    const DWORD attributes = GetFileAttributesW(path_.c_str());
    Check(attributes != INVALID_FILE_ATTRIBUTES);
    return attributes;
  }

  void SetAttributes(std::uint32_t attributes) override {
    Check(SetFileAttributesW(path_.c_str(), attributes));
  }

  FacePtr<File> OpenFile(Access access, Access share, IfExists if_exists,
                         IfMissing if_missing) override {
    return OpenDiskFile(path_, access, share, if_exists, if_missing);
  }

  FacePtr<Folder> OpenFolder(IfExists if_exists, IfMissing if_missing) override {
    if (GetType() == Type::kFolder) {
      // Replacing a folder would mean deleting all that it holds, which opening never does.
      if (if_exists != IfExists::kOpen) throw PathError(ERROR_ALREADY_EXISTS, path_);
    } else if (if_missing == IfMissing::kCreate) {
      Check(CreateDirectoryW(path_.c_str(), nullptr));
    } else {
      throw PathError(ERROR_PATH_NOT_FOUND, path_);
    }
    return Make<DiskFolder>(path_);
  }

  void Delete() override {
    const Type type = GetType();
    if (type == Type::kFile) Check(DeleteFileW(path_.c_str()));
    if (type == Type::kFolder) Check(RemoveDirectoryW(path_.c_str()));
  }

 private:
  void Check(bool succeeded) const {
    if (!succeeded) throw PathError(GetLastError(), path_);
  }

  bool IsRoot() const { return path_.length() <= RootLength(path_.view()); }
  std::size_t NameOffset() const { return path_.view().rfind(L'\\') + 1; }
  FacePtr<Path> Prefix(std::size_t length) const {
    return Make<DiskPath>(BaseString(path_.view().substr(0, length)));
  }

  const BaseString path_;
};

BaseString GetProgramPath() {
  std::wstring path(kLongestPath, L'\0');
  if (!GetModuleFileNameW(nullptr, path.data(), kLongestPath)) throw Error::FromLastError();
  return path.c_str();
}

class PathFactoryImpl : public Object::TableFactory<PathFactory> {
 public:
  PathFactoryImpl() { OfferSelf<PathFactory>(); }

  FacePtr<Path> CreatePath(Kind kind, const Value& argument, bool must_exist) override {
    if (kind != Kind::kText && kind != Kind::kProgram) {
      throw Error::WithInternalLayer("fs-path-kind(%d)", kTag, kind);
    }
    auto path = Make<DiskPath>(kind == Kind::kText ? argument.GetString(kTag) : GetProgramPath());
    if (must_exist && path->GetType() == Path::Type::kNothing) {
      throw PathError(ERROR_FILE_NOT_FOUND, path->GetPath());
    }
    return path;
  }
};

}  // namespace
}  // namespace Io::Fs

FacePtr<BaseFace> MakePathFactory() { return Object::MakeFactory<Io::Fs::PathFactoryImpl>(); }
