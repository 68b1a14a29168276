#pragma once

#include <cstdint>

#include "zv/io/path.h"
#include "zv/runtime/value.h"

namespace Io::Fs {

/// Makes paths of the Windows file system.
///
/// Such a path is absolute. Its `GetChild` takes an absolute path as it is, and a relative one from
/// the path itself or, when that is a file, from its folder. Failures carry their Windows code and
/// the path; a file or folder that is missing also has `ErrorCode::kNotFound`.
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
