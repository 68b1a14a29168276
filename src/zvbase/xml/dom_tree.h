#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <string_view>
#include <utility>
#include <vector>

#include "dom_node.h"
#include "zv/runtime/critical_section.h"
#include "zv/runtime/impl.h"

namespace Xml {

/// One document: its data nodes, their attributes and the texts copied into it, all in blocks that
/// it takes from the heap a few at a time and frees together. Whatever a node gives up is kept for
/// the next one, so a document that is edited for long does not grow.
///
/// The wrappers of its nodes count it, so any of them keeps the whole tree.
///
/// A tree is for one thread at a time, but a wrapper may be released on any thread, and the last
/// one of a removed subtree destroys it there. So whatever frees or takes memory, decides that a
/// node goes, or follows a link to a node to hold it takes `lock`, once the tree can be reached:
/// the parser, whose tree nobody else sees yet, goes without.
class DomTree : public Faces<BaseFace> {
 public:
  DomTree() noexcept : document_(Node::Type::kDocument, NodeText()) {}
  DomTree(const DomTree&) = delete;
  DomTree& operator=(const DomTree&) = delete;
  ~DomTree();

  DomNode& document() noexcept { return document_; }
  CriticalSection& lock() noexcept { return lock_; }

  /// A copy of `text` that lives as long as the tree.
  NodeText CopyText(std::wstring_view text);
  /// `text`, which lies in `source`, as a copy or, when `source` is large, kept where it is: the
  /// tree then holds `source` as long as it lives.
  NodeText KeepText(const BaseString& source, std::wstring_view text) {
    if (!sources_.empty() && sources_.back().c_str() == source.c_str()) {
      return NodeText::InTree(text);
    }
    return KeepTextOfNewSource(source, text);
  }
  /// `text` itself, which the tree then holds a count of.
  NodeText Share(const BaseString& text) noexcept {
    shares_text_ = true;
    return NodeText(text);
  }
  /// A node that belongs to no parent yet.
  DomNode& NewNode(Node::Type type, NodeText value);
  /// Destroys `top`, which has no parent, and everything below it, except the nodes that are held:
  /// each of those is left as the top of a detached subtree.
  void DestroySubtree(DomNode& top) noexcept;

  /// Room for `1 << size_class` attributes, not constructed.
  DomNode::Attribute* AllocateAttributes(unsigned size_class);
  void FreeAttributes(DomNode::Attribute* attributes, unsigned size_class) noexcept;

 private:
  struct Block;
  /// A slot of memory that has been given back, waiting for another of its size.
  struct FreeSlot {
    FreeSlot* next;
  };

  NodeText KeepTextOfNewSource(const BaseString& source, std::wstring_view text);
  /// `bytes` at 8-byte alignment from the front of the newest block.
  void* Allocate(std::size_t bytes);
  /// The newest block when it has `bytes` of room, else a new one.
  Block& BlockWithRoom(std::size_t bytes);
  void DestroyBelow(DomNode& top) noexcept;
  void FreeNode(DomNode& node) noexcept;

  // Guards the blocks, the free slots, the holds that reach 0 and the links to the nodes that go.
  CriticalSection lock_;
  DomNode document_;
  // Until a caller's string is shared, a tree holds nothing but its own memory, which goes without
  // a visit to each node.
  bool shares_text_ = false;
  std::vector<BaseString> sources_;  // The large texts that nodes keep parts of.
  Block* newest_ = nullptr;
  std::size_t total_ = 0;  // The bytes of all blocks, which the next one doubles.
  FreeSlot* free_nodes_ = nullptr;
  std::array<FreeSlot*, 33> free_attributes_ = {};  // By size class, for any 32-bit count.
};

/// A node as a wrapper shows it: the node and its tree. The last of them on the top node of a
/// detached subtree destroys it. One for a node that was reached by a link is made under the tree's
/// lock, which the link was read under.
class NodeRef {
 public:
  NodeRef(FacePtr<DomTree> tree, DomNode& node) noexcept : tree_(std::move(tree)), node_(node) {
    ++node_.holds_;
  }
  NodeRef(const NodeRef&) = delete;
  NodeRef& operator=(const NodeRef&) = delete;
  ~NodeRef() {
    const std::lock_guard lock(tree_->lock());
    if (--node_.holds_ == 0 && !node_.parent_ && &node_ != &tree_->document()) {
      tree_->DestroySubtree(node_);
    }
  }

  const FacePtr<DomTree>& tree() const noexcept { return tree_; }
  DomNode* get() const noexcept { return &node_; }
  DomNode* operator->() const noexcept { return &node_; }

 private:
  const FacePtr<DomTree> tree_;
  DomNode& node_;
};

}  // namespace Xml
