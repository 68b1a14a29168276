// The objects through which callers see the data nodes. One is made for each node handed out.

#include "wrappers.h"

#include <mutex>

#include "factories.h"
#include "tag.h"
#include "zv/runtime/factory.h"

namespace Xml {
namespace {

/// What every wrapper holds: its node, and the tree, which keeps the whole document.
///
/// Whatever follows a link to another node and wraps that does both under the tree's lock: the
/// release of the last wrapper of a removed node, on any thread, frees it and cuts the links to it
/// under the same lock, so a node is either counted before that or no longer reached.
class Wrapper {
 public:
  Wrapper(const FacePtr<DomTree>& tree, DomNode& node) : node_(tree, node) {}

  const NodeRef& node() const noexcept { return node_; }

 protected:
  // New wrappers for other nodes of the same document; null for null.
  FacePtr<Node> Wrap(DomNode* node) const;
  FacePtr<Element> WrapElement(DomNode* element) const;
  DomTree& tree() const noexcept { return *node_.tree(); }

  const NodeRef node_;
};

template <class Face>
class NodeWrapper : public Faces<Face>, public Wrapper {
 public:
  using Wrapper::Wrapper;

  Node::Type GetType() override { return node_->type(); }
  BaseString GetValue() override { return node_->value().ToString(); }
  void SetValue(const BaseString& value) override { node_->SetValue(tree().Share(value)); }
  FacePtr<Node> GetParent() override {
    const std::lock_guard lock(tree().lock());
    return Wrap(node_->parent());
  }
};

template <class Face>
class ParentWrapper : public NodeWrapper<Face> {
 public:
  using NodeWrapper<Face>::NodeWrapper;

  std::vector<FacePtr<Node>> GetChildren() override {
    std::vector<FacePtr<Node>> children;
    const std::lock_guard lock(tree().lock());
    for (DomNode* child = node_->first_child(); child; child = child->next_sibling()) {
      children.push_back(Wrap(child));
    }
    return children;
  }

  void RemoveChild(const FacePtr<Node>& child) override {
    const std::lock_guard lock(tree().lock());
    node_->RemoveChild(tree(), Unwrap(child));
  }

  FacePtr<Node> CreateChild(Node::Type type, const BaseString& value,
                            const FacePtr<Node>& before) override {
    const std::lock_guard lock(tree().lock());
    return Wrap(&node_->CreateChild(tree(), type, tree().Share(value), Unwrap(before)));
  }

 protected:
  using Wrapper::node_;
  using Wrapper::tree;
  using Wrapper::Wrap;
};

using LeafNode = NodeWrapper<Node>;

class ElementNode : public ParentWrapper<Element> {
 public:
  using ParentWrapper::ParentWrapper;

  std::vector<BaseString> GetAttributeNames() override {
    std::vector<BaseString> names;
    names.reserve(node_->attributes().size());
    for (const auto& [name, value] : node_->attributes()) names.push_back(name.ToString());
    return names;
  }

  bool HasAttribute(const BaseString& name) override {
    return node_->FindAttribute(name.view()) != nullptr;
  }

  BaseString GetAttributeOr(const BaseString& name, const BaseString& fallback) override {
    const NodeText* const value = node_->FindAttribute(name.view());
    return value ? value->ToString() : fallback;
  }

  BaseString GetAttribute(const BaseString& name) override { return GetAttributeOr(name, {}); }

  void SetAttribute(const BaseString& name, const BaseString& value) override {
    const std::lock_guard lock(tree().lock());
    node_->SetAttribute(tree(), tree().Share(name), tree().Share(value));
  }

  std::uint32_t RemoveAttribute(const BaseString& name) override {
    return node_->RemoveAttribute(name.view());
  }

  FacePtr<Element> GetChildElement(const BaseString& name, bool create) override {
    const std::lock_guard lock(tree().lock());
    return WrapElement(node_->GetChildElement(tree(), name, create));
  }

  FacePtr<Element> FindElement(const BaseString& /*query*/) override { throw NoFinding(); }

  std::vector<FacePtr<Element>> FindElements(const BaseString& /*query*/) override {
    throw NoFinding();
  }

  void Normalize(std::uint32_t flags) override {
    const std::lock_guard lock(tree().lock());
    node_->Normalize(tree(), flags);
  }

 private:
  static Error NoFinding() { return Error::WithInternalLayer("xml-find-notimpl", kTag); }
};

/// Adds nothing but the id that marks a document as one of this library's.
struct DocumentNodeFace : Document {
  using Base = Document;
  static constexpr wchar_t kId[] = L"IID_Xml::DocumentNode";
};

class DocumentNode : public ParentWrapper<DocumentNodeFace> {
 public:
  explicit DocumentNode(const FacePtr<DomTree>& tree) : ParentWrapper(tree, tree->document()) {}

  void SetValue(const BaseString& /*value*/) override {}
  FacePtr<Element> GetRootElement() override {
    const std::lock_guard lock(tree().lock());
    return WrapElement(node_->GetRootElement());
  }
};

FacePtr<Node> Wrapper::Wrap(DomNode* node) const {
  if (!node) return nullptr;
  switch (node->type()) {
    case Node::Type::kDocument:
      return Make<DocumentNode>(node_.tree());
    case Node::Type::kElement:
      return WrapElement(node);
    default:
      return Make<LeafNode>(node_.tree(), *node);
  }
}

FacePtr<Element> Wrapper::WrapElement(DomNode* element) const {
  return element ? Make<ElementNode>(node_.tree(), *element) : nullptr;
}

struct DocumentFactory : Object::TableFactory<> {
  DocumentFactory() {
    Offer<DocumentNode>(Document::kClassId, [] { return Make<DocumentNode>(Make<DomTree>()); });
  }
};

}  // namespace

DomNode* Unwrap(const FacePtr<Node>& node) {
  const auto* const wrapper = dynamic_cast<const Wrapper*>(node.get());
  return wrapper ? wrapper->node().get() : nullptr;
}

DomTree* TreeOf(const FacePtr<Node>& node) {
  const auto* const wrapper = dynamic_cast<const Wrapper*>(node.get());
  return wrapper ? wrapper->node().tree().get() : nullptr;
}

FacePtr<BaseFace> MakeDocumentFactory() { return Object::MakeFactory<DocumentFactory>(); }

}  // namespace Xml
