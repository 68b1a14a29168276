#pragma once

#include <atomic>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

#include "node_text.h"
#include "zv/xml/document.h"

namespace Xml {

class DomTree;

/// The data of one node, which callers only see through wrappers. It lives in its tree's memory,
/// owned by its parent or, once detached, by the wrappers that hold it (`NodeRef`). Nothing here
/// recurses, so a tree may have any depth.
///
/// The operations that allocate or free take the tree whose memory the node is in.
class DomNode {
 public:
  using Type = Node::Type;

  struct Attribute {
    NodeText name;
    NodeText value;
  };

  DomNode(Type type, NodeText value) noexcept : value_(std::move(value)), type_(type) {}
  DomNode(const DomNode&) = delete;
  DomNode& operator=(const DomNode&) = delete;
  ~DomNode() = default;

  Type type() const noexcept { return type_; }
  const NodeText& value() const noexcept { return value_; }
  void SetValue(NodeText value) noexcept { value_ = std::move(value); }
  DomNode* parent() const noexcept { return parent_; }
  DomNode* first_child() const noexcept { return first_child_; }
  DomNode* next_sibling() const noexcept { return next_; }
  /// In name order.
  std::span<const Attribute> attributes() const noexcept { return {attributes_, attribute_count_}; }
  const NodeText* FindAttribute(std::wstring_view name) const noexcept;

  // These do what the operations of the same names in the public interfaces describe.
  DomNode& CreateChild(DomTree& tree, Type type, NodeText value, DomNode* before);
  void RemoveChild(DomTree& tree, DomNode* child) noexcept;
  DomNode* GetRootElement() const noexcept;
  void SetAttribute(DomTree& tree, NodeText name, NodeText value);
  std::uint32_t RemoveAttribute(std::wstring_view name) noexcept;
  DomNode* GetChildElement(DomTree& tree, const BaseString& name, bool create);
  void Normalize(DomTree& tree, std::uint32_t flags);

  /// Gives a new element `attributes` in the order that they were read: of those with one name, the
  /// last one wins.
  void SetParsedAttributes(DomTree& tree, std::span<Attribute> attributes);

 private:
  friend class DomTree;
  friend class NodeRef;

  bool Accepts(Type child_type) const noexcept;
  bool IsParentOf(const DomNode* node) const noexcept { return node && node->parent_ == this; }
  DomNode* last_child() const noexcept { return first_child_ ? first_child_->previous_ : nullptr; }
  /// Links `child` in before `before`, or last for null.
  void Link(DomNode& child, DomNode* before) noexcept;
  void Unlink(DomNode& child) noexcept;
  /// The attribute of `name`, or where it would go.
  Attribute* LowerBound(std::wstring_view name) const noexcept;
  /// Makes room for `count` attributes, in a block of the tree that holds a power of two of them.
  void ReserveAttributes(DomTree& tree, std::uint32_t count);
  void ReleaseAttributes(DomTree& tree) noexcept;
  /// The next node in document order that is still below `top`; null after the last.
  DomNode* NextBelow(const DomNode& top) const noexcept;
  void NormalizeChildren(DomTree& tree, std::uint32_t flags);
  void MergeFollowingText(DomTree& tree);

  DomNode* parent_ = nullptr;
  DomNode* previous_ = nullptr;  // For the first child, the last one.
  DomNode* next_ = nullptr;
  DomNode* first_child_ = nullptr;
  Attribute* attributes_ = nullptr;
  NodeText value_;
  Type type_;
  std::uint32_t attribute_count_ = 0;
  std::atomic<std::uint32_t> holds_ = 0;  // The wrappers that show it.
  std::uint8_t attribute_class_ = 0;      // The block of attributes holds 1 << this many.
};

}  // namespace Xml
