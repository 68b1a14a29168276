#pragma once

#include "zv/xml/document.h"

namespace Xml {

/// Writes a node and all below it as indented XML, on any number of threads. A document begins
/// with the declaration, any other node but text with a line feed.
///
/// `Reader` gets the same tree back, except that neighbouring texts are joined, empty ones are
/// lost, and so is one of only whitespace that is not its element's only child.
///
/// Throws "xml-writer-cdata" for a CDATA section that holds "]]>", and "xml-writer-comment" for a
/// comment that holds "--" or ends with "-", and also for a bad element or attribute name. A null
/// node is `ERROR_INVALID_PARAMETER`.
struct Writer : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Xml::Writer";
  static constexpr wchar_t kClassId[] = L"CID_Xml::Writer";

  virtual BaseString Write(const FacePtr<Node>& node) = 0;
  /// Replaces the file with UTF-8 that has CR LF line ends and no byte-order mark. A tree that is
  /// refused leaves it untouched. Throws "write-io-err (%d,  %s)" with the Windows code and the
  /// path when the file cannot be opened, and "write-io-err" when it cannot be written.
  virtual void WriteFile(const FacePtr<Node>& node, const BaseString& path) = 0;
};

}  // namespace Xml
