#pragma once

#include "dom_node.h"

namespace Xml {

/// The data behind `node`, which keeps it alive; null for null and for another implementation.
DomNode* Unwrap(const FacePtr<Node>& node);

}  // namespace Xml
