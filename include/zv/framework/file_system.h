#pragma once

#include <cstdint>

#include "zv/io/path.h"
#include "zv/runtime/value.h"

namespace Io::Fs {

/// Makes paths of the Windows file system.
///
/// Such a path is absolute. Its root is its drive and the separator after it, if any ("C:\",
/// "\\server\share\" or "\\?\UNC\server\share\"), above which ".." never leads. Its `GetChild`
/// takes an absolute path as it is, and a relative one from the path itself or, when that is a
/// file, from its folder, whatever the process's current folders: a child such as "\name" stays on
/// the path's drive or share, and one such as "D:name" is relative to the path on its own drive and
/// to the root of another drive. Failures carry their Windows code and the path; a file or folder
/// that is missing also has `ErrorCode::kNotFound`.
struct PathFactory : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::Fs::PathFactory";
  static constexpr wchar_t kClassId[] = L"CID_Io::Fs::PathFactory";

  enum class Kind : std::uint32_t {
    /// The path that the argument, a string, spells.
    kText,
    /// The file of the running program. The argument is empty.
    kProgram,
  };

  virtual FacePtr<Path> CreatePath(Kind kind, const Value& argument, bool must_exist) = 0;
};

}  // namespace Io::Fs
