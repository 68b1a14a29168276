#pragma once

#include <cstddef>

#include "text_streams.h"
#include "zv/xml/document.h"

namespace Xml {

/// Writes a node of any implementation and all below it, as `Writer` describes. With `indent` an
/// element or a leaf other than text starts a new line, indented for `depth`.
void WriteNode(const FacePtr<StringWritingStream>& stream, const FacePtr<Node>& node,
               std::size_t depth, bool indent);

}  // namespace Xml
