#pragma once

#include "dom_tree.h"

namespace Xml {

/// The data behind `node`, which keeps it alive; null for null and for another implementation.
const NodeRef* Unwrap(const FacePtr<Node>& node);

}  // namespace Xml
