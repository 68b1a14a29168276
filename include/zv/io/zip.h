#pragma once

#include "zv/io/path.h"

namespace Io::Zip {

/// Shows a ZIP archive of stored (uncompressed) entries as a read-only tree, for any thread.
///
/// Its paths are split by "/" and case-sensitive; one that climbs above the root throws
/// "zip-bad-path(%s)". Opening what is not there throws `ErrorCode::kNotFound`, and whatever would
/// change the tree throws "zip-rd-only(...)". An opened file is a read-only window on the archive;
/// an encrypted entry is listed, and opening it throws `ErrorCode::kMalformed`.
///
/// An entry's CRC-32 is checked before the last of its bytes is handed out: the `Read` that reaches
/// the entry's end first reads what was skipped before it, and throws "zipfmt: bad-crc(%s)"
/// (`ErrorCode::kMalformed`) when the sum is wrong, as does every `Read` after it. Reading in order
/// costs no second read. Bytes before the end may reach a caller that never reads the end; an empty
/// entry is checked when it is opened.
///
/// Names are UTF-8. One that is not, in an archive that does not mark it as UTF-8, is in code page
/// 437, as older programs wrote them.
///
/// A folder lists its names in ascending order, exactly as the archive spells them: they may be
/// empty or "..". In a pattern, "?" stands for at most one character other than a dot, and "*" for
/// the text up to the name's last dot or, behind a dot of the pattern, for all the rest. So "*.*"
/// matches every name, and "*" only those without a dot.
struct PathFactory : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::Zip::PathFactory";
  static constexpr wchar_t kClassId[] = L"CID_Io::Zip::PathFactory";

  /// Reads the headers of all entries, and then the central directory at the archive's end; the
  /// paths reached from the result share that work. An entry whose sizes follow its data takes
  /// them and its CRC from the directory, whatever its local header holds in their place, and the
  /// descriptor behind its data must say the same. Throws `ErrorCode::kMalformed` for a damaged
  /// archive, a compressed entry or one beyond 4 GiB, a plain entry whose size as stored is not
  /// its original size ("zipfmt: size-mismatch(%s)"), and a directory that does not list exactly
  /// the entries found, with the same names, offsets, sizes, CRCs and flags
  /// ("zipfmt: dir-mismatch(%s)"); "zipfmt: file-dup(%s)" or "zipfmt: file-and-dir(%s)" for names
  /// that clash. A null `archive` throws too.
  virtual FacePtr<Path> CreatePath(const FacePtr<File>& archive, const BaseString& path) = 0;
};

}  // namespace Io::Zip
