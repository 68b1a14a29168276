#pragma once

#include <cstdint>
#include <vector>

#include "zv/io/file.h"
#include "zv/runtime/base_string.h"

namespace Io {

struct Folder : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::Folder";

  /// It is only called, never asked for, and so has no id of its own.
  struct Filter : BaseFace {
    virtual bool Accept(const BaseString& name) = 0;
  };

  /// The names of the files and folders that match the wildcard pattern (empty: all of them) and
  /// that `filter`, unless it is null, accepts.
  virtual std::vector<BaseString> Enumerate(const BaseString& pattern,
                                            const FacePtr<Filter>& filter) = 0;
};

/// Names a place in a tree of files and folders, whether or not anything is there.
struct Path : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::Path";

  enum class Type : std::uint32_t { kNothing, kFile, kFolder };
  /// What the opener may do with a file, or lets others do meanwhile.
  enum class Access : std::uint32_t { kNone, kRead, kWrite, kReadWrite };
  enum class IfExists : std::uint32_t { kFail, kOpen, kReplace };
  enum class IfMissing : std::uint32_t { kFail = 1, kCreate };

  /// The whole path, normalised.
  virtual BaseString GetPath() = 0;
  /// Its last name; empty for a root.
  virtual BaseString GetName() = 0;
  /// Null for a root.
  virtual FacePtr<Path> GetParent() = 0;
  virtual FacePtr<Path> GetChild(const BaseString& path) = 0;
  virtual FacePtr<Path> GetRoot() = 0;
  virtual Type GetType() = 0;
  /// The `FILE_ATTRIBUTE_` bits.
  virtual std::uint32_t GetAttributes() = 0;
  virtual void SetAttributes(std::uint32_t attributes) = 0;
  virtual FacePtr<File> OpenFile(Access access, Access share, IfExists if_exists,
                                 IfMissing if_missing) = 0;
  virtual FacePtr<Folder> OpenFolder(IfExists if_exists, IfMissing if_missing) = 0;
  /// Deletes the file or the empty folder. Does nothing when nothing is there.
  virtual void Delete() = 0;
};

}  // namespace Io
