/*
 * Presents a ZIP archive as a read-only tree of paths. Creating a path parses the archive once,
 * and the paths and folders reached from it share that one tree. Parent, child and root are not
 * found by moving from node to node: each builds a text, which Resolve walks from the root. A path
 * may name nothing; its entry is then null, which is an error only on opening.
 */
#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "factories.h"
#include "zip_archive.h"
#include "zv/io/zip.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/not_null.h"

namespace Io {
namespace Zip {
namespace {

using Entry = ZipArchive::Entry;

/// Never backtracks: a "*" always goes as far as it may.
bool WildcardMatch(std::wstring_view name, std::wstring_view pattern) {
  if (pattern.empty()) return true;
  // With no dot, rfind gives npos, which min turns into the end of the name.
  const std::size_t last_dot = std::min(name.rfind(L'.'), name.size());
  std::size_t cursor = 0;
  bool dot_seen = false;
  // Until the pattern shows a dot, the cursor cannot pass the name's first one, so a "*" never
  // moves it back. A dot wanted at the end of the name is let through: for "*.*" and "readme", the
  // first star goes to 6, the dot passes and the second star stays at 6.
  for (const wchar_t wanted : pattern) {
    const bool at_end = cursor == name.size();
    dot_seen |= wanted == L'.';
    if (wanted == L'*') {
      cursor = dot_seen ? name.size() : last_dot;
    } else if (wanted == L'?') {
      // Takes no character at a dot or at the end, so "a?.txt" also matches "a.txt".
      if (!at_end && name[cursor] != L'.') ++cursor;
    } else if (at_end ? wanted != L'.' : wanted != name[cursor++]) {
      return false;
    }
  }
  return cursor == name.size();
}

class FolderImpl : public Faces<Folder> {
 public:
  FolderImpl(FacePtr<ZipArchive> archive, const Entry& entry)
      : archive_(std::move(archive)), entry_(entry) {}

  std::vector<BaseString> Enumerate(const BaseString& pattern,
                                    const FacePtr<Filter>& filter) override {
    std::vector<BaseString> names;
    names.reserve(entry_.children.size());
    // The map is ordered, so names come out sorted by character code. The filter sees only those
    // that match the pattern.
    for (const auto& [text, child] : entry_.children) {
      if (!WildcardMatch(text, pattern.view())) continue;
      const BaseString name(text);
      if (!filter || filter->Accept(name)) names.push_back(name);
    }
    return names;
  }

 private:
  const FacePtr<ZipArchive> archive_;  // Keeps entry_ alive.
  const Entry& entry_;
};

FacePtr<Path> Resolve(const FacePtr<ZipArchive>& archive, const BaseString& path);

class PathImpl : public Faces<Path> {
 public:
  PathImpl(FacePtr<ZipArchive> archive, const BaseString& path, const Entry* entry)
      : archive_(std::move(archive)), path_(path), entry_(entry) {}

  BaseString GetPath() override { return path_; }
  // For "/" this is empty, as the only slash is also the last character.
  BaseString GetName() override { return path_.c_str() + path_.view().rfind(L'/') + 1; }
  FacePtr<Path> GetParent() override { return path_ == L"/" ? nullptr : GetChild(L".."); }

  FacePtr<Path> GetChild(const BaseString& path) override {
    // On the root this gives "//x"; Resolve skips the empty part.
    return Resolve(archive_, path.view().starts_with(L'/') ? path : path_ + L"/" + path);
  }

  FacePtr<Path> GetRoot() override { return Resolve(archive_, {}); }

  Type GetType() override {
    if (!entry_) return Type::kNothing;
    return entry_->IsFolder() ? Type::kFolder : Type::kFile;
  }

  std::uint32_t GetAttributes() override { return 0; }
  void SetAttributes(std::uint32_t) override {
    throw Error::WithInternalLayer("zip-rd-only(st)", kTag);
  }

  FacePtr<File> OpenFile(Access access, Access /*share*/, IfExists if_exists,
                         IfMissing if_missing) override {
    if (access == Access::kWrite || access == Access::kReadWrite) {
      throw Error::WithInternalLayer("zip-rd-only(gd)", kTag);
    }
    // Also ensures that entry_ is not null below, since a missing entry has the type kNothing.
    Check(if_exists, if_missing, Type::kFile);
    return archive_->OpenEntry(*entry_, path_.c_str() + 1);
  }

  FacePtr<Folder> OpenFolder(IfExists if_exists, IfMissing if_missing) override {
    Check(if_exists, if_missing, Type::kFolder);
    return Make<FolderImpl>(archive_, *entry_);
  }

  void Delete() override {
    // Deleting what does not exist succeeds.
    if (entry_) throw Error::WithInternalLayer("zip-rd-only(dl)", kTag);
  }

 private:
  /// Throws unless something of the wanted type is there, to be opened as it is.
  void Check(IfExists if_exists, IfMissing if_missing, Type wanted) {
    // An entry of the other type counts as missing, so a folder opened as a file is "not found".
    if (GetType() != wanted) {
      throw if_missing == IfMissing::kCreate
          ? Error::WithInternalLayer("zip-rd-only(cr,%s)", kTag, path_)
          : Error::WithInternalLayerCode(ErrorCode::kNotFound, "zip-no-path(%s)", kTag, path_);
    }
    if (if_exists == IfExists::kFail) {
      throw Error::WithInternalLayer("zip-path-exists(%s)", kTag, path_);
    }
    if (if_exists == IfExists::kReplace) {
      throw Error::WithInternalLayer("zip-rd-only(cr, %s)", kTag, path_);
    }
  }

  const FacePtr<ZipArchive> archive_;
  const BaseString path_;
  const Entry* const entry_;  // Null when nothing is there.
};

FacePtr<Path> Resolve(const FacePtr<ZipArchive>& archive, const BaseString& path) {
  std::wstring normalized;
  // Holds the root and one entry for each part of `normalized`, so both must grow and shrink
  // together.
  std::vector<const Entry*> trail = {&archive->root()};
  for (std::wstring_view rest = path.view(); !rest.empty();) {
    const std::wstring_view name = rest.substr(0, rest.find(L'/'));
    // The last part has no slash behind it, and removing more than is left would be undefined.
    rest.remove_prefix(std::min(name.size() + 1, rest.size()));
    if (name == L"..") {
      if (normalized.empty()) throw Error::WithInternalLayer("zip-bad-path(%s)", kTag, path);
      normalized.erase(normalized.rfind(L'/'));
      trail.pop_back();
    } else if (!name.empty() && name != L".") {
      normalized.append(1, L'/').append(name);
      // Below a missing entry all is null, but ".." still climbs back: "/x/../a" finds "/a" even
      // without an "x".
      trail.push_back(trail.back() ? trail.back()->Find(name) : nullptr);
    }
  }
  return Make<PathImpl>(archive, normalized.empty() ? L"/" : normalized.c_str(), trail.back());
}

class FactoryImpl : public Object::TableFactory<PathFactory> {
 public:
  FactoryImpl() { OfferSelf<PathFactory>(); }

  FacePtr<Path> CreatePath(const FacePtr<File>& archive, const BaseString& path) override {
    // Each call reads all headers again, so a malformed archive throws here, whatever the path.
    return Resolve(Make<ZipArchive>(NotNull(archive)), path);
  }
};

}  // namespace
}  // namespace Zip

FacePtr<BaseFace> MakeZipFactory() { return Object::MakeFactory<Zip::FactoryImpl>(); }

}  // namespace Io
