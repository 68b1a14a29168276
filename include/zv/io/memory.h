#pragma once

#include "zv/io/file.h"

namespace Io::Memory {

/// An `Io::File` in memory, empty at first, for any thread. Reading or writing its whole content
/// shares the block. It holds at most `Binary::kMaxSize` bytes; growing beyond that throws.
inline constexpr wchar_t kFileClassId[] = L"CID_Io::Memory::File";

}  // namespace Io::Memory
