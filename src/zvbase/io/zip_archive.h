#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "zip_directory.h"
#include "zv/io/path.h"
#include "zv/runtime/impl.h"

namespace Io::Zip {

/// The tree of an archive's entries. It never changes once it has been read.
class ZipArchive : public Faces<BaseFace> {
 public:
  /// It does not know its own path: those of deeply nested folders would take quadratic memory.
  struct Entry {
    static constexpr std::uint32_t kFolderOffset = 0xFFFFFFFF;

    bool IsFolder() const { return offset == kFolderOffset; }
    /// Null when there is no such child.
    const Entry* Find(std::wstring_view name) const;

    std::uint32_t offset = kFolderOffset;
    std::uint32_t size = 0;
    std::uint32_t crc = 0;
    bool encrypted = false;
    std::map<std::wstring, Entry*, std::less<>> children;
  };

  /// Reads all headers, and throws what is wrong with them.
  explicit ZipArchive(FacePtr<File> file);

  const Entry& root() const { return entries_.front(); }
  /// A read-only window on the entry's data, or on as much of it as the archive still holds.
  /// `name` is the entry's path from the root, for the errors of an encrypted or damaged entry.
  FacePtr<File> OpenEntry(const Entry& entry, const BaseString& name) const;

 private:
  /// Reads the local headers one after the other, and checks that the central directory lists
  /// the same entries.
  void Walk();
  /// Adds the entry whose header is at `position`, the one at `index` in the directory, and returns
  /// where the next header is. An entry whose sizes follow its data takes them from the directory.
  std::uint64_t ReadEntry(std::uint64_t position, const Binary& header, const Directory& directory,
                          std::size_t index);
  void AddEntry(std::wstring_view name, const Entry& file);

  const FacePtr<File> file_;
  // Owns them side by side, the root first, so that destroying a deep tree does not recurse.
  std::deque<Entry> entries_;
};

}  // namespace Io::Zip
