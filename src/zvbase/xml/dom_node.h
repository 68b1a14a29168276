#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>

#include "zv/runtime/impl.h"
#include "zv/xml/document.h"

namespace Xml {

struct DomNodeFace : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Xml::DomNode";
};

/// The data of one node, which callers only see through wrappers. It is owned by its parent and by
/// the `Hold`s on it. Nothing here recurses, so a tree may have any depth.
class DomNode : public Faces<DomNodeFace> {
 public:
  using Type = Node::Type;
  using Attributes = std::map<BaseString, BaseString>;

  /// A reference from outside the tree: the node keeps its children even when its parent goes.
  class Hold {
   public:
    explicit Hold(DomNode& node) noexcept : node_(&node) { ++node_->holds_; }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;
    ~Hold() { --node_->holds_; }

    DomNode* get() const noexcept { return node_.get(); }
    DomNode* operator->() const noexcept { return get(); }

   private:
    const FacePtr<DomNode> node_;
  };

  DomNode(Type type, const BaseString& value) : type_(type), value_(value) {}
  ~DomNode();

  Type type() const noexcept { return type_; }
  BaseString& value() noexcept { return value_; }
  const Attributes& attributes() const noexcept;
  DomNode* parent() const noexcept { return parent_; }
  DomNode* first_child() const noexcept { return first_child_.get(); }
  DomNode* next_sibling() const noexcept { return next_.get(); }

  // These do what the operations of the same names in the public interfaces describe.
  DomNode& CreateChild(Type type, const BaseString& value, DomNode* before);
  void RemoveChild(DomNode* child) noexcept;
  DomNode* GetRootElement() const noexcept;
  void SetAttribute(const BaseString& name, const BaseString& value);
  std::uint32_t RemoveAttribute(const BaseString& name);
  DomNode* GetChildElement(const BaseString& name, bool create);
  void Normalize(std::uint32_t flags);

 private:
  bool Accepts(Type child_type) const noexcept;
  bool IsParentOf(const DomNode* node) const noexcept { return node && node->parent_ == this; }
  /// The pointer that owns the child after `child`, or the first child for null.
  FacePtr<DomNode>& LinkAfter(DomNode* child) noexcept;
  /// The pointer to the child before `child`, or to the last child for null.
  DomNode*& LinkBefore(DomNode* child) noexcept;
  /// The next node in document order that is still below `top`; null after the last.
  DomNode* NextBelow(const DomNode& top) const noexcept;
  void NormalizeChildren(std::uint32_t flags);
  void MergeFollowingText();

  Type type_;
  std::atomic<std::uint32_t> holds_ = 0;
  BaseString value_;
  std::unique_ptr<Attributes> attributes_;  // Made for the first one: most nodes have none.
  DomNode* parent_ = nullptr;
  DomNode* previous_ = nullptr;
  FacePtr<DomNode> next_;
  FacePtr<DomNode> first_child_;
  DomNode* last_child_ = nullptr;
};

}  // namespace Xml
