#pragma once

#include <cstdio>

#include "zv/runtime/base_string.h"
#include "zv/runtime/error.h"
#include "zv/runtime/unique_handle.h"

namespace Xml {

using UniqueFile = UniqueHandle<std::FILE*, std::fclose>;

/// The error of a file that could not be opened: `format` takes the Windows code and the path.
Error FileError(const char* format, const BaseString& path, unsigned long code);

/// A file that is written beside its target, in text mode, and takes the target's place only once
/// all of it is on the disk. Until then the target stays as it was, whatever fails. The new file
/// keeps the attributes, access list, owner, encryption and streams of the one that it replaces.
/// The target of a symbolic link is replaced and the link kept, while a hard link keeps the old
/// file; a device is written in place, since it holds nothing that could be lost.
class FileReplacement {
 public:
  /// Throws "write-io-err (%d,  %s)" where the target itself could not be opened for writing.
  explicit FileReplacement(const BaseString& path);
  FileReplacement(const FileReplacement&) = delete;
  FileReplacement& operator=(const FileReplacement&) = delete;
  /// Without `Commit`, removes the new file, and the target when it did not exist before.
  ~FileReplacement();

  std::FILE* file() const noexcept { return file_.get(); }

  /// Writes all out and puts the new file in the target's place. Throws "write-io-err", or
  /// "write-io-err (%d,  %s)" when the target cannot be replaced.
  void Commit();

 private:
  void PutInPlace();
  void Discard() noexcept;

  const BaseString path_;
  BaseString target_;   // Where the path leads, with its links resolved.
  BaseString written_;  // The new file, empty for a device.
  bool target_is_new_ = false;
  bool committed_ = false;
  UniqueFile file_;
};

}  // namespace Xml
