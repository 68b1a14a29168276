#pragma once

#include <cstdint>
#include <vector>

#include "zv/runtime/base_string.h"
#include "zv/runtime/face_ptr.h"

namespace Xml {

/// A place in a document's tree. One thread at a time may use a tree, while the nodes that it has
/// handed out may be released on any thread.
///
/// Every operation that returns a node makes a new object, so identity does not tell whether two
/// are the same node. Each of them keeps its whole document alive.
struct Node : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Xml::Node";

  enum class Type : std::uint32_t { kDocument, kElement, kText, kCData, kComment };

  virtual Type GetType() = 0;
  /// An element's name or a leaf's text; empty for a document.
  virtual BaseString GetValue() = 0;
  /// Any text is taken, and only checked when it is written. A document ignores the call.
  virtual void SetValue(const BaseString& value) = 0;
  /// Null for a document, for a removed node, and below a removed node that nobody holds any more.
  virtual FacePtr<Node> GetParent() = 0;
};

/// A document or an element.
struct ParentNode : Node {
  using Base = Node;
  static constexpr wchar_t kId[] = L"IID_Xml::ParentNode";

  /// In document order.
  virtual std::vector<FacePtr<Node>> GetChildren() = 0;
  /// Does nothing unless `child` is a child of this node. The removed node keeps its own children
  /// and stays usable, but cannot be inserted again.
  virtual void RemoveChild(const FacePtr<Node>& child) = 0;
  /// Inserts a new node before `before`, or last when that is null or no child of this node.
  /// Throws "xml-domnode-err" for `Type::kDocument`, and on a document for anything but comments
  /// and one element. Under an element any other number is taken as the type, also one above
  /// `Type::kComment`, which `Writer` does not write.
  virtual FacePtr<Node> CreateChild(Type type, const BaseString& value,
                                    const FacePtr<Node>& before) = 0;
};

struct Element : ParentNode {
  using Base = ParentNode;
  static constexpr wchar_t kId[] = L"IID_Xml::Element";

  /// For `Normalize`: each run of text children becomes its first node, with the text of all.
  static constexpr std::uint32_t kMergeText = 1;
  /// For `Normalize`: CDATA sections become text, before any merging.
  static constexpr std::uint32_t kCDataToText = 2;

  /// Ordered by code unit.
  virtual std::vector<BaseString> GetAttributeNames() = 0;
  virtual bool HasAttribute(const BaseString& name) = 0;
  virtual BaseString GetAttributeOr(const BaseString& name, const BaseString& fallback) = 0;
  /// Empty when there is no such attribute.
  virtual BaseString GetAttribute(const BaseString& name) = 0;
  /// Adds the attribute, or replaces its value.
  virtual void SetAttribute(const BaseString& name, const BaseString& value) = 0;
  /// How many were removed: 0 or 1.
  virtual std::uint32_t RemoveAttribute(const BaseString& name) = 0;
  /// The first child element of exactly that name. When there is none: with `create` a new last
  /// child, else null.
  virtual FacePtr<Element> GetChildElement(const BaseString& name, bool create) = 0;
  /// Always throws "xml-find-notimpl".
  virtual FacePtr<Element> FindElement(const BaseString& query) = 0;
  /// Always throws "xml-find-notimpl".
  virtual std::vector<FacePtr<Element>> FindElements(const BaseString& query) = 0;
  /// Applies `kMergeText` and `kCDataToText`, as far as `flags` has them, at every depth.
  virtual void Normalize(std::uint32_t flags) = 0;
};

/// Holds at most one element, and any number of comments. A new one is empty.
struct Document : ParentNode {
  using Base = ParentNode;
  static constexpr wchar_t kId[] = L"IID_Xml::Document";
  static constexpr wchar_t kClassId[] = L"CID_Xml::Document";

  /// Null when there is none.
  virtual FacePtr<Element> GetRootElement() = 0;
};

}  // namespace Xml
