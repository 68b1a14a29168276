#include <windows.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "disk_file.h"
#include "factories.h"
#include "zv/framework/file_system.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/unique_handle.h"

namespace Io::Fs {
namespace {

constexpr char kTag[] = "fs";
constexpr DWORD kLongestPath = 32768;

bool IsSeparator(wchar_t character) { return character == L'\\' || character == L'/'; }

std::size_t FindSeparator(std::wstring_view path, std::size_t from) {
  return std::min(path.find_first_of(L"\\/", from), path.size());
}

/// The length of the drive that a path begins with: "C:", "\\server\share", the same share as the
/// device "\\?\UNC\server\share", or another device such as "\\?\C:" or "\\.\pipe". 0 when it
/// has none.
std::size_t DriveLength(std::wstring_view path) {
  if (path.size() >= 2 && path[1] == L':') return 2;
  if (path.size() < 2 || !IsSeparator(path[0]) || !IsSeparator(path[1])) return 0;
  std::wstring prefix(path.substr(0, 8));
  std::replace(prefix.begin(), prefix.end(), L'/', L'\\');
  const std::size_t server = _wcsicmp(prefix.c_str(), L"\\\\?\\UNC\\") == 0 ? 8 : 2;
  const std::size_t share = FindSeparator(path, server);
  return share == path.size() ? share : FindSeparator(path, share + 1);
}

/// The length of the drive and of the separator after it, if there is one.
std::size_t RootLength(std::wstring_view path) {
  const std::size_t drive = DriveLength(path);
  return drive < path.size() && IsSeparator(path[drive]) ? drive + 1 : drive;
}

bool IsDevicePath(std::wstring_view path) {
  return path.size() >= 4 && IsSeparator(path[0]) && IsSeparator(path[1]) &&
         (path[2] == L'?' || path[2] == L'.') && IsSeparator(path[3]);
}

/// Resolves "." and ".." in a device path, which Windows lets climb out of its drive or share.
std::wstring ResolveDevicePath(std::wstring_view path) {
  const std::size_t drive = DriveLength(path);
  std::wstring resolved(path.substr(0, RootLength(path)));
  std::replace(resolved.begin(), resolved.end(), L'/', L'\\');
  std::vector<std::wstring_view> names;
  // Each name follows a separator, the first one the separator after the drive.
  for (std::size_t begin = drive; begin < path.size();) {
    const std::size_t end = FindSeparator(path, begin + 1);
    const std::wstring_view name = path.substr(begin + 1, end - begin - 1);
    if (name == L"..") {
      if (!names.empty()) names.pop_back();
    } else if (!name.empty() && name != L".") {
      names.push_back(name);
    }
    begin = end;
  }
  for (std::size_t i = 0; i < names.size(); ++i) resolved.append(i ? L"\\" : L"").append(names[i]);
  return resolved;
}

std::wstring FullPath(const BaseString& path) {
  const DWORD room = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
  std::wstring full(room, L'\0');
  const DWORD length = GetFullPathNameW(path.c_str(), room, full.data(), nullptr);
  if (length == 0 || length >= room) throw PathError(ERROR_INVALID_NAME, path);
  full.resize(length);
  return full;
}

BaseString Normalize(const BaseString& path) {
  std::wstring full = IsDevicePath(path.view()) ? ResolveDevicePath(path.view()) : FullPath(path);
  if (full.ends_with(L'\\') && full.size() > RootLength(full)) full.pop_back();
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
    const std::wstring_view child = path.view();
    const std::size_t drive = DriveLength(child);
    const bool rooted = drive < child.size() && IsSeparator(child[drive]);
    if (drive == 2 && child[1] == L':' && !rooted) {
      // "X:name" is relative to this path on its own drive, and to the root of another drive.
      const BaseString name(child.substr(2));
      if (IsOnDrive(child[0])) return GetDescendant(name);
      return Make<DiskPath>(BaseString(child.substr(0, 2)) + L"\\" + name);
    }
    if (drive > 0) return Make<DiskPath>(path);
    // "\name" stays on this path's drive or share.
    if (rooted) return Make<DiskPath>(BaseString(Drive()) + path);
    return GetDescendant(path);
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

  /// A relative path, taken from this folder or, when this is a file, from its folder.
  FacePtr<Path> GetDescendant(const BaseString& path) {
    if (GetType() == Type::kFile && !IsRoot()) return GetParent()->GetChild(path);
    return Make<DiskPath>(Join(path_, path));
  }

  std::wstring_view Drive() const { return path_.view().substr(0, DriveLength(path_.view())); }
  bool IsOnDrive(wchar_t letter) const {
    const std::wstring_view drive = Drive();
    return drive.size() == 2 && drive[1] == L':' && towupper(drive[0]) == towupper(letter);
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
