/*
 * Keeps the links between nodes and the sorted attribute array of each node. Children form a list
 * that ends in null going forward, while the first child's `previous_` leads to the last, so
 * appending needs no walk. `Link` and `Unlink` alone keep that rule for the public operations.
 * Lookups and changes of attributes share one binary search, which relies on name order and unique
 * names. Memory for nodes, attributes and text comes from the `DomTree` that is passed in.
 */
#include "dom_node.h"

#include <algorithm>
#include <bit>
#include <memory>
#include <string>
#include <utility>

#include "dom_tree.h"
#include "tag.h"

namespace Xml {
namespace {

bool IsText(const DomNode* node) { return node && node->type() == Node::Type::kText; }

/// The power of two of attributes that a block for `count` of them holds.
unsigned SizeClassOf(std::uint32_t count) { return std::bit_width(std::max(count, 1U) - 1); }

// Undoes `SizeClassOf` up to rounding: a count of 5 gives class 3 and room for 8, and counts of 0
// and 1 both give class 0 and room for 1.
std::uint32_t Capacity(unsigned size_class) { return std::uint32_t{1} << size_class; }

constexpr std::size_t kFewAttributes = 16;

// Must order names just as `LowerBound` does, or the search would miss parsed attributes.
bool ByName(const DomNode::Attribute& a, const DomNode::Attribute& b) {
  return a.name.view() < b.name.view();
}

}  // namespace

const NodeText* DomNode::FindAttribute(std::wstring_view name) const noexcept {
  const Attribute* const found = LowerBound(name);
  return found != attributes_ + attribute_count_ && found->name.view() == name ? &found->value
                                                                               : nullptr;
}

DomNode& DomNode::CreateChild(DomTree& tree, Type type, NodeText value, DomNode* before) {
  // Checked before the node is made, so a refusal leaves nothing to undo.
  if (!Accepts(type)) throw Error::WithInternalLayer("xml-domnode-err", kTag);
  DomNode& child = tree.NewNode(type, std::move(value));
  // A `before` that is not a child of this node is ignored, and the new child goes last.
  Link(child, IsParentOf(before) ? before : nullptr);
  return child;
}

void DomNode::RemoveChild(DomTree& tree, DomNode* child) noexcept {
  if (!IsParentOf(child)) return;
  Unlink(*child);
  // A child that wrappers still hold stays alive, detached, with its subtree.
  if (child->holds_ == 0) tree.DestroySubtree(*child);
}

DomNode* DomNode::GetRootElement() const noexcept {
  DomNode* child = first_child();
  while (child && child->type_ != Type::kElement) child = child->next_sibling();
  return child;
}

void DomNode::SetAttribute(DomTree& tree, NodeText name, NodeText value) {
  Attribute* found = LowerBound(name.view());
  if (found != attributes_ + attribute_count_ && found->name.view() == name.view()) {
    found->value = std::move(value);
    return;
  }
  // An index outlives the next call, which may move the attributes to another block and leave
  // `found` dangling.
  const std::size_t index = found - attributes_;
  ReserveAttributes(tree, attribute_count_ + 1);
  Attribute* const end = attributes_ + attribute_count_;
  // `move_backward` assigns, so the slot past the end must hold a live object first. To put b into
  // {a, c}, c moves from slot 1 to the new slot 2, and b takes slot 1.
  new (end) Attribute();
  ++attribute_count_;
  std::move_backward(attributes_ + index, end, end + 1);
  attributes_[index] = {std::move(name), std::move(value)};
}

std::uint32_t DomNode::RemoveAttribute(std::wstring_view name) noexcept {
  Attribute* const found = LowerBound(name);
  Attribute* const end = attributes_ + attribute_count_;
  if (found == end || found->name.view() != name) return 0;
  // Closes the gap by moving the later attributes down, which keeps the order; the emptied last
  // slot is then destroyed. The block keeps its size.
  std::move(found + 1, end, found);
  (end - 1)->~Attribute();
  --attribute_count_;
  return 1;
}

DomNode* DomNode::GetChildElement(DomTree& tree, const BaseString& name, bool create) {
  for (DomNode* child = first_child(); child; child = child->next_sibling()) {
    if (child->type_ == Type::kElement && child->value_.view() == name.view()) return child;
  }
  return create ? &CreateChild(tree, Type::kElement, tree.Share(name), nullptr) : nullptr;
}

void DomNode::Normalize(DomTree& tree, std::uint32_t flags) {
  // A node's children are normalized before the walk enters them, so the text nodes that merging
  // removes are never the current `node`.
  for (DomNode* node = this; node; node = node->NextBelow(*this)) {
    node->NormalizeChildren(tree, flags);
  }
}

void DomNode::SetParsedAttributes(DomTree& tree, std::span<Attribute> attributes) {
  // Of those with one name, the last one read is the last of them after a stable sort. The few of a
  // usual tag are sorted in place, since the library's sort takes a buffer from the heap.
  if (attributes.size() <= kFewAttributes) {
    for (auto next = attributes.begin(); next != attributes.end(); ++next) {
      // Inserts `*next` into the sorted part before it. `upper_bound` puts it after equal names,
      // which keeps the order of reading.
      std::rotate(std::upper_bound(attributes.begin(), next, *next, ByName), next, next + 1);
    }
  } else {
    std::stable_sort(attributes.begin(), attributes.end(), ByName);
  }
  // Going backward, `unique` keeps the last of each name and packs the survivors at the end. From
  // a=1, b=2, a=3 the sort makes a=1, a=3, b=2, and the last two remain.
  const auto last_of_each = std::unique(
      attributes.rbegin(), attributes.rend(),
      [](const Attribute& a, const Attribute& b) { return a.name.view() == b.name.view(); });
  const auto kept = attributes.last(last_of_each - attributes.rbegin());
  if (kept.empty()) return;
  ReserveAttributes(tree, static_cast<std::uint32_t>(kept.size()));
  // The slots are raw memory, so this constructs instead of assigning; the node must have no
  // attributes yet.
  std::uninitialized_move(kept.begin(), kept.end(), attributes_);
  attribute_count_ = static_cast<std::uint32_t>(kept.size());
}

// A document takes comments and a single element, an element takes all but a document, and other
// types take no children.
bool DomNode::Accepts(Type child_type) const noexcept {
  if (type_ == Type::kDocument) {
    return child_type == Type::kComment || (child_type == Type::kElement && !GetRootElement());
  }
  return type_ == Type::kElement && child_type != Type::kDocument;
}

void DomNode::Link(DomNode& child, DomNode* before) noexcept {
  child.parent_ = this;
  child.next_ = before;
  if (!first_child_) {
    // An only child is also the last one, so its `previous_` is itself.
    first_child_ = child.previous_ = &child;
    return;
  }
  // Must be read before the links change. For a `before` that is the first child, this is the last
  // child, which the new first child then has as its `previous_`.
  DomNode* const after = before ? before->previous_ : last_child();
  child.previous_ = after;
  if (before) {
    before->previous_ = &child;
  } else {
    first_child_->previous_ = &child;
  }
  if (before == first_child_) {
    first_child_ = &child;
  } else {
    after->next_ = &child;
  }
}

void DomNode::Unlink(DomNode& child) noexcept {
  DomNode* const next = child.next_;
  if (next) {
    next->previous_ = child.previous_;
  } else if (&child != first_child_) {
    // The last child goes, so the first must now lead to the one before it.
    first_child_->previous_ = child.previous_;
  }
  if (&child == first_child_) {
    first_child_ = next;
  } else {
    child.previous_->next_ = next;
  }
  child.parent_ = child.previous_ = child.next_ = nullptr;
}

DomNode::Attribute* DomNode::LowerBound(std::wstring_view name) const noexcept {
  return std::lower_bound(attributes_, attributes_ + attribute_count_, name,
                          [](const Attribute& attribute, std::wstring_view key) {
                            return attribute.name.view() < key;
                          });
}

void DomNode::ReserveAttributes(DomTree& tree, std::uint32_t count) {
  // The null check matters: class 0 means room for one even when there is no block yet.
  if (attributes_ && count <= Capacity(attribute_class_)) return;
  const unsigned size_class = SizeClassOf(count);
  // Allocated before anything is moved, so a failure leaves the old attributes intact. Going from
  // 2 to 3 attributes takes class 2, with room for 4.
  Attribute* const block = tree.AllocateAttributes(size_class);
  if (attributes_) {
    std::uninitialized_move(attributes_, attributes_ + attribute_count_, block);
    // Moved-from attributes still need destroying before the tree reuses their block for its free
    // list.
    std::destroy(attributes_, attributes_ + attribute_count_);
    tree.FreeAttributes(attributes_, attribute_class_);
  }
  attributes_ = block;
  attribute_class_ = static_cast<std::uint8_t>(size_class);
}

void DomNode::ReleaseAttributes(DomTree& tree) noexcept {
  if (!attributes_) return;
  std::destroy(attributes_, attributes_ + attribute_count_);
  tree.FreeAttributes(std::exchange(attributes_, nullptr), attribute_class_);
  attribute_count_ = 0;
}

DomNode* DomNode::NextBelow(const DomNode& top) const noexcept {
  if (first_child_) return first_child();
  // Without children, climbs until a node has a next sibling. Stopping at `top` keeps the walk out
  // of the siblings of `top` itself.
  for (const DomNode* node = this; node != &top; node = node->parent_) {
    if (node->next_) return node->next_sibling();
  }
  return nullptr;
}

void DomNode::NormalizeChildren(DomTree& tree, std::uint32_t flags) {
  // Comes before merging, so that converted sections join the text beside them when both flags are
  // set.
  if (flags & Element::kCDataToText) {
    for (DomNode* child = first_child(); child; child = child->next_sibling()) {
      if (child->type_ == Type::kCData) child->type_ = Type::kText;
    }
  }
  if (flags & Element::kMergeText) {
    for (DomNode* child = first_child(); child; child = child->next_sibling()) {
      // Merging takes the whole run, so the next sibling afterwards is not text.
      if (IsText(child) && IsText(child->next_sibling())) child->MergeFollowingText(tree);
    }
  }
}

// Nothing is removed until the joined text is in place, so that a failure loses none of it.
void DomNode::MergeFollowingText(DomTree& tree) {
  std::wstring text;
  for (const DomNode* node = this; IsText(node); node = node->next_sibling()) {
    text += node->value_.view();
  }
  value_ = tree.Share(BaseString(text));
  while (IsText(next_sibling())) parent_->RemoveChild(tree, next_sibling());
}

}  // namespace Xml
