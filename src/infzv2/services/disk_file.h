#pragma once

#include <cstdint>

#include "zv/io/path.h"

namespace Io::Fs {

/// The `Error` for a Windows code that an operation on `path` has given.
Error PathError(std::uint32_t code, const BaseString& path);

FacePtr<File> OpenDiskFile(const BaseString& path, Path::Access access, Path::Access share,
                           Path::IfExists if_exists, Path::IfMissing if_missing);

}  // namespace Io::Fs
