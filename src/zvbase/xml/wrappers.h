#pragma once

#include "dom_tree.h"

namespace Xml {

/// The data behind `node`, which keeps it alive; null for null and for another implementation.
DomNode* Unwrap(const FacePtr<Node>& node);
/// The tree that `node` is in, with the same conditions.
DomTree* TreeOf(const FacePtr<Node>& node);

}  // namespace Xml
