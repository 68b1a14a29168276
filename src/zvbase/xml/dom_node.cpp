#include "dom_node.h"

#include <string>
#include <utility>

#include "tag.h"

namespace Xml {
namespace {

bool IsText(const DomNode* node) { return node && node->type() == Node::Type::kText; }

}  // namespace

// Left to the members, the destructors would nest once for each level and for each sibling. So the
// children of a node that is about to go take its place in the list, and it goes without any.
DomNode::~DomNode() {
  FacePtr<DomNode> remaining = std::move(first_child_);
  while (remaining) {
    const FacePtr<DomNode> node = std::move(remaining);
    remaining = std::move(node->next_);
    node->parent_ = node->previous_ = nullptr;
    if (node->holds_ == 0 && node->last_child_) {
      node->last_child_->next_ = std::move(remaining);
      remaining = std::move(node->first_child_);
    }
  }
}

const DomNode::Attributes& DomNode::attributes() const noexcept {
  static const Attributes kNone;
  return attributes_ ? *attributes_ : kNone;
}

DomNode& DomNode::CreateChild(Type type, const BaseString& value, DomNode* before) {
  if (!Accepts(type)) throw Error::WithInternalLayer("xml-domnode-err", kTag);
  FacePtr<DomNode> owned = Make<DomNode>(type, value);
  DomNode& child = *owned;
  child.parent_ = this;
  child.previous_ = std::exchange(LinkBefore(IsParentOf(before) ? before : nullptr), &child);
  child.next_ = std::exchange(LinkAfter(child.previous_), std::move(owned));
  return child;
}

void DomNode::RemoveChild(DomNode* child) noexcept {
  if (!IsParentOf(child)) return;
  child->parent_ = nullptr;
  DomNode* const previous = std::exchange(child->previous_, nullptr);
  LinkBefore(child->next_sibling()) = previous;
  LinkAfter(previous) = std::move(child->next_);  // Last, because it may destroy the child.
}

DomNode* DomNode::GetRootElement() const noexcept {
  DomNode* child = first_child();
  while (child && child->type_ != Type::kElement) child = child->next_sibling();
  return child;
}

void DomNode::SetAttribute(const BaseString& name, const BaseString& value) {
  if (!attributes_) attributes_ = std::make_unique<Attributes>();
  attributes_->insert_or_assign(name, value);
}

std::uint32_t DomNode::RemoveAttribute(const BaseString& name) {
  return attributes_ ? static_cast<std::uint32_t>(attributes_->erase(name)) : 0;
}

DomNode* DomNode::GetChildElement(const BaseString& name, bool create) {
  for (DomNode* child = first_child(); child; child = child->next_sibling()) {
    if (child->type_ == Type::kElement && child->value_ == name) return child;
  }
  return create ? &CreateChild(Type::kElement, name, nullptr) : nullptr;
}

void DomNode::Normalize(std::uint32_t flags) {
  for (DomNode* node = this; node; node = node->NextBelow(*this)) node->NormalizeChildren(flags);
}

bool DomNode::Accepts(Type child_type) const noexcept {
  if (type_ == Type::kDocument) {
    return child_type == Type::kComment || (child_type == Type::kElement && !GetRootElement());
  }
  return type_ == Type::kElement && child_type != Type::kDocument;
}

FacePtr<DomNode>& DomNode::LinkAfter(DomNode* child) noexcept {
  return child ? child->next_ : first_child_;
}

DomNode*& DomNode::LinkBefore(DomNode* child) noexcept {
  return child ? child->previous_ : last_child_;
}

DomNode* DomNode::NextBelow(const DomNode& top) const noexcept {
  if (first_child_) return first_child();
  for (const DomNode* node = this; node != &top; node = node->parent_) {
    if (node->next_) return node->next_sibling();
  }
  return nullptr;
}

void DomNode::NormalizeChildren(std::uint32_t flags) {
  if (flags & Element::kCDataToText) {
    for (DomNode* child = first_child(); child; child = child->next_sibling()) {
      if (child->type_ == Type::kCData) child->type_ = Type::kText;
    }
  }
  if (flags & Element::kMergeText) {
    for (DomNode* child = first_child(); child; child = child->next_sibling()) {
      if (IsText(child) && IsText(child->next_sibling())) child->MergeFollowingText();
    }
  }
}

// Nothing is removed until the joined text is in place, so that a failure loses none of it.
void DomNode::MergeFollowingText() {
  std::wstring text;
  for (const DomNode* node = this; IsText(node); node = node->next_sibling()) {
    text += node->value_.view();
  }
  value_ = BaseString(text);
  while (IsText(next_sibling())) parent_->RemoveChild(next_sibling());
}

}  // namespace Xml
