#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <string_view>

#include "zv/io/path.h"
#include "zv/runtime/impl.h"

namespace Io::Zip {

inline constexpr char kTag[] = "zip";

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
    bool encrypted = false;
    std::map<std::wstring, Entry*, std::less<>> children;
  };

  /// Reads all headers, and throws what is wrong with them.
  explicit ZipArchive(FacePtr<File> file);

  const Entry& root() const { return entries_.front(); }
  /// A read-only window on the entry's data, or on as much of it as the archive still holds.
  /// `name` is the entry's path from the root, for the error that an encrypted entry throws.
  FacePtr<File> OpenEntry(const Entry& entry, const BaseString& name) const;

 private:
  /// Fewer than `wanted` bytes only at the end of the archive.
  Binary ReadExact(std::uint64_t position, std::uint32_t wanted) const;
  void Walk();
  /// Adds the entry whose header is at `position`, and returns the position of the next header.
  std::uint64_t ReadEntry(std::uint64_t position, const Binary& header);
  void AddEntry(std::wstring_view name, const Entry& file);

  const FacePtr<File> file_;
  // Owns them side by side, the root first, so that destroying a deep tree does not recurse.
  std::deque<Entry> entries_;
};

}  // namespace Io::Zip
