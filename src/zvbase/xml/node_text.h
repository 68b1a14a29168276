#pragma once

#include <cstdint>
#include <new>
#include <string_view>

#include "zv/runtime/base_string.h"

namespace Xml {

class DomTree;

/// The text of a node or of an attribute: either a copy in its tree's memory, which goes with the
/// tree, or a string that it shares with whoever set it.
class NodeText {
 public:
  NodeText() noexcept : copy_(nullptr) {}
  NodeText(NodeText&& other) noexcept : copy_(nullptr) { TakeFrom(other); }
  NodeText& operator=(NodeText&& other) noexcept {
    if (this != &other) {
      Reset();
      TakeFrom(other);
    }
    return *this;
  }
  ~NodeText() { Reset(); }

  /// Text that its tree holds, and that lives as long as the tree.
  static NodeText InTree(std::wstring_view copy) noexcept {
    NodeText text;
    text.copy_ = copy.data();
    text.length_ = static_cast<std::uint32_t>(copy.size());
    return text;
  }

  std::wstring_view view() const noexcept {
    return {is_shared_ ? shared_.c_str() : copy_, length_};
  }
  bool empty() const noexcept { return length_ == 0; }
  /// A string of its own for the tree's copy, which may go before the caller's string does.
  BaseString ToString() const { return is_shared_ ? shared_ : BaseString(view()); }

 private:
  // Only a tree shares a string, since it must know that it holds one (`DomTree::Share`).
  friend class DomTree;

  /// Shares `text`.
  explicit NodeText(const BaseString& text) noexcept
      : shared_(text), length_(static_cast<std::uint32_t>(text.length())), is_shared_(true) {}

  void Reset() noexcept {
    if (is_shared_) shared_.~BaseString();
    copy_ = nullptr;
    length_ = 0;
    is_shared_ = false;
  }

  /// Leaves `other` empty.
  void TakeFrom(NodeText& other) noexcept {
    if (other.is_shared_) {
      new (&shared_) BaseString(other.shared_);
    } else {
      copy_ = other.copy_;
    }
    length_ = other.length_;
    is_shared_ = other.is_shared_;
    other.Reset();
  }

  union {
    const wchar_t* copy_;
    BaseString shared_;
  };
  std::uint32_t length_ = 0;
  bool is_shared_ = false;
};

}  // namespace Xml
