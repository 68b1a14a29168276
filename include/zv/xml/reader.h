#pragma once

#include "zv/xml/document.h"

namespace Xml {

/// Parses XML without DOCTYPE, processing instructions or namespaces, on any number of threads.
///
/// Whitespace between two pieces of markup is dropped, unless it is all that an element holds. Of
/// two attributes with one name the last counts. The declaration's values are ignored. A name with
/// a character beyond the Basic Multilingual Plane, which XML itself would allow, is bad syntax.
///
/// What other XML readers change is kept as it is written: a raw tab, line feed or carriage return
/// in an attribute value, which they read as a space; a raw carriage return, which they read as a
/// line feed (`ParseFile` reads CR LF as LF, and keeps a carriage return alone); and "]]>" in a
/// text, which they refuse. `Writer` writes none of these raw, so its output reads the same
/// everywhere.
///
/// Bad syntax throws "xml-parser-syntax(%d:%d)" or "xml-parser-syntax-WHAT(%d:%d)" with the line
/// and the column, both from 1. WHAT is header, struc, attval, entity, comment, cdata or eof.
struct Reader : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Xml::Reader";
  static constexpr wchar_t kClassId[] = L"CID_Xml::Reader";

  virtual FacePtr<Document> Parse(const BaseString& text) = 0;
  /// Reads UTF-8, with or without a byte-order mark, up to the first NUL or Ctrl+Z; CR LF is read
  /// as LF. Bytes that are not UTF-8 read as U+FFFD: one for each byte that begins no character,
  /// and one for the start of a character that is cut short, except at the end of the file, where
  /// that start is left out.
  ///
  /// Throws "read-io-err (%d,  %s)" with the Windows code and the path when the file cannot be
  /// opened, and "read-io-err" when it cannot be read.
  virtual FacePtr<Document> ParseFile(const BaseString& path) = 0;
};

}  // namespace Xml
