#pragma once

#include "zv/xml/document.h"

namespace Xml {

/// Writes a node and all below it as indented XML, on any number of threads. A document begins
/// with the declaration, any other node but text with a line feed. Each element indents the lines
/// of its children by two more spaces, up to the 400 spaces of lines 200 levels below the node
/// written; deeper lines are indented no further. Of a node whose kind is a number above
/// `Node::Type::kComment`, only the line feed and the indentation that begin its line are written.
///
/// `Reader` gets the same tree back, except that neighbouring texts are joined, empty ones are
/// lost, and so is one of only whitespace that is not its element's only child. Any XML reader
/// reads the same texts and values: a carriage return in a text, and a tab, line feed or carriage
/// return in a value, are written as character references, and so is the ">" of a "]]>" in a text.
/// A CDATA section or a comment cannot hold a reference, so a carriage return there, alone or
/// before a line feed, is written as the line feed that readers make of it.
///
/// Throws "xml-writer-cdata" for a CDATA section that holds "]]>", and "xml-writer-comment" for a
/// comment that holds "--" or ends with "-", and also for a bad element or attribute name, such as
/// one with a character beyond the Basic Multilingual Plane, which XML itself would allow.
/// "xml-writer-char" refuses a character that XML cannot carry: a control character other than tab,
/// line feed and carriage return, U+FFFE, U+FFFF or half of a surrogate pair. A null node is
/// `ERROR_INVALID_PARAMETER`.
struct Writer : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Xml::Writer";
  static constexpr wchar_t kClassId[] = L"CID_Xml::Writer";

  virtual BaseString Write(const FacePtr<Node>& node) = 0;
  /// Replaces the file with UTF-8 that has CR LF line ends and no byte-order mark. The text goes to
  /// a new file in the same folder, which takes the file's place once all of it is written, so a
  /// tree that is refused or a write that fails leaves the file untouched. The new file keeps the
  /// old one's attributes, access list, owner, encryption and streams. A symbolic link keeps its
  /// place and leads to the new file; a hard link keeps the old content.
  ///
  /// Throws "write-io-err (%d,  %s)" with the Windows code and the path when the file cannot be
  /// opened or replaced, and "write-io-err" when it cannot be written.
  virtual void WriteFile(const FacePtr<Node>& node, const BaseString& path) = 0;
};

}  // namespace Xml
