#include "dom_tree.h"

#include <windows.h>

#include <algorithm>
#include <cstdlib>
#include <new>
#include <utility>

namespace Xml {
namespace {

constexpr std::size_t kFirstBlock = 1024;
constexpr std::size_t kLargestBlock = 1 << 20;
/// Anything larger has a block of its own, so that the newest block keeps its room.
constexpr std::size_t kLargestShared = kLargestBlock / 4;
/// The most that a `BaseString` holds, which every text must fit into.
constexpr std::size_t kLongestText = 0xFFFFFF00 / sizeof(wchar_t) - 1;

/// A text of this many bytes or more is not copied but kept, for the parts of it that nodes hold.
constexpr std::size_t kSmallestKept = 1 << 16;

constexpr std::size_t RoundUp(std::size_t bytes) { return (bytes + 7) & ~std::size_t{7}; }

}  // namespace

/// Nodes and attributes fill it from the front, texts from the back.
struct DomTree::Block {
  Block* older;
  char* front;
  char* back;
  char* end;

  std::size_t room() const noexcept { return back - front; }
};

DomTree::~DomTree() {
  if (shares_text_) DestroyBelow(document_);
  for (Block* block = newest_; block;) {
    // The texts were strings of the caller's, which are wiped before they are freed.
    Wipe(block->back, block->end - block->back);
    std::free(std::exchange(block, block->older));
  }
}

NodeText DomTree::CopyText(std::wstring_view text) {
  if (text.empty()) return NodeText();
  if (text.size() > kLongestText) throw Error::WithLayer(ERROR_ARITHMETIC_OVERFLOW);
  const std::size_t bytes = text.size() * sizeof(wchar_t);
  Block& block = BlockWithRoom(bytes);
  block.back -= bytes;
  auto* const copy = reinterpret_cast<wchar_t*>(block.back);
  text.copy(copy, text.size());
  return NodeText::InTree({copy, text.size()});
}

NodeText DomTree::KeepTextOfNewSource(const BaseString& source, std::wstring_view text) {
  if (source.capacity() < kSmallestKept) return CopyText(text);
  sources_.push_back(source);
  return NodeText::InTree(text);
}

DomNode& DomTree::NewNode(Node::Type type, NodeText value) {
  void* const slot =
      free_nodes_ ? std::exchange(free_nodes_, free_nodes_->next) : Allocate(sizeof(DomNode));
  return *new (slot) DomNode(type, std::move(value));
}

void DomTree::DestroySubtree(DomNode& top) noexcept {
  DestroyBelow(top);
  FreeNode(top);
}

// Left to recursion, this would nest once for each level. So the children of a node that is about
// to go join the list of those that are to go, and it goes without any.
void DomTree::DestroyBelow(DomNode& top) noexcept {
  DomNode* pending = nullptr;
  for (DomNode* node = &top; node;) {
    for (DomNode* child = std::exchange(node->first_child_, nullptr); child;) {
      DomNode* const next = child->next_;
      child->parent_ = child->previous_ = child->next_ = nullptr;
      if (child->holds_ == 0) {
        child->next_ = pending;
        pending = child;
      }
      child = next;
    }
    if (node != &top) FreeNode(*node);
    node = std::exchange(pending, pending ? pending->next_ : nullptr);
  }
}

void DomTree::FreeNode(DomNode& node) noexcept {
  node.ReleaseAttributes(*this);
  node.~DomNode();
  free_nodes_ = new (&node) FreeSlot{free_nodes_};
}

DomNode::Attribute* DomTree::AllocateAttributes(unsigned size_class) {
  FreeSlot*& free = free_attributes_.at(size_class);
  void* const slot =
      free ? std::exchange(free, free->next) : Allocate(sizeof(DomNode::Attribute) << size_class);
  return static_cast<DomNode::Attribute*>(slot);
}

void DomTree::FreeAttributes(DomNode::Attribute* attributes, unsigned size_class) noexcept {
  FreeSlot*& free = free_attributes_[size_class];
  free = new (attributes) FreeSlot{free};
}

void* DomTree::Allocate(std::size_t bytes) {
  bytes = RoundUp(bytes);
  Block& block = BlockWithRoom(bytes);
  return std::exchange(block.front, block.front + bytes);
}

DomTree::Block& DomTree::BlockWithRoom(std::size_t bytes) {
  if (newest_ && newest_->room() >= bytes) return *newest_;
  const bool alone = bytes > kLargestShared;
  const std::size_t size =
      alone ? bytes : std::max(bytes, std::clamp(total_, kFirstBlock, kLargestBlock));
  void* const memory = std::malloc(RoundUp(sizeof(Block)) + size);
  if (!memory) throw Error::WithLayer(ERROR_NOT_ENOUGH_MEMORY);
  total_ += size;
  char* const begin = static_cast<char*>(memory) + RoundUp(sizeof(Block));
  auto* const block = new (memory) Block{nullptr, begin, begin + size, begin + size};
  Block*& link = alone && newest_ ? newest_->older : newest_;
  block->older = std::exchange(link, block);
  return *block;
}

}  // namespace Xml
