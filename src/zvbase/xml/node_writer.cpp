/*
 * Turns a node and all below it into XML text. `WriteNode` chooses how the tree is read, either
 * straight from data nodes or through the interfaces, and one `TreeWriter` template does the rest
 * with either source. It goes depth first: `Begin` writes a node up to its children and pushes a
 * parent that has some, and `End` closes that parent once they run out. Names, CDATA bodies and
 * comments are checked here, while escaping and buffering are left to `MarkupOutput`.
 */
#include "node_writer.h"

#include <windows.h>

#include <string_view>
#include <utility>
#include <vector>

#include "characters.h"
#include "markup_output.h"
#include "tag.h"
#include "wrappers.h"
#include "zv/runtime/not_null.h"

namespace Xml {
namespace {

using Type = Node::Type;

constexpr wchar_t kDeclaration[] = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>";

constexpr char kBadCData[] = "xml-writer-cdata";
constexpr char kBadComment[] = "xml-writer-comment";
constexpr const char* kBadName = kBadComment;  // Callers know a bad name by this code.

/// The data nodes of this library's own trees, read directly.
struct DataTree {
  using NodeRef = DomNode*;
  using Children = DomNode*;  // The next child.

  static Type TypeOf(DomNode* node) { return node->type(); }
  /// A tree's text lasts as long as the tree, and nothing changes the tree while it is written.
  using Text = std::wstring_view;
  static Text ValueOf(DomNode* node) { return node->value().view(); }
  static Children ChildrenOf(DomNode* node) { return node->first_child(); }
  static bool IsEmpty(DomNode* children) { return !children; }
  // Steps `children` on before the child is handled, and leaves `child` null at the end.
  static bool Next(Children& children, NodeRef& child) {
    child = children;
    if (child) children = child->next_sibling();
    return child;
  }
  template <class Action>
  static void ForEachAttribute(DomNode* element, const Action& action) {
    for (const auto& [name, value] : element->attributes()) action(name.view(), value.view());
  }
};

/// Nodes of any implementation, through their interfaces.
struct FaceTree {
  using NodeRef = FacePtr<Node>;
  struct Children {
    std::vector<FacePtr<Node>> nodes;
    std::size_t next = 0;
  };

  static Type TypeOf(const NodeRef& node) { return NotNull(node)->GetType(); }
  using Text = BaseString;
  static Text ValueOf(const NodeRef& node) { return node->GetValue(); }
  static Children ChildrenOf(const NodeRef& node) {
    return {Cast<ParentNode>(node, kTag)->GetChildren()};
  }
  static bool IsEmpty(const Children& children) { return children.nodes.empty(); }
  static bool Next(Children& children, NodeRef& child) {
    if (children.next == children.nodes.size()) return false;
    // Moved out, so that the list does not hold a wrapper that has already been written.
    child = std::move(children.nodes[children.next++]);
    return true;
  }
  template <class Action>
  static void ForEachAttribute(const NodeRef& node, const Action& action) {
    const auto element = Cast<Element>(node, kTag);
    for (const BaseString& name : element->GetAttributeNames()) {
      // The string from `GetAttribute` is a temporary that lasts until the call of `action` ends,
      // so `action` must not keep the view.
      action(name.view(), element->GetAttribute(name).view());
    }
  }
};

/// Keeps its own stack of open parents, so that a tree's depth cannot overflow the thread's.
template <class Tree>
class TreeWriter {
 public:
  using NodeRef = typename Tree::NodeRef;

  explicit TreeWriter(MarkupOutput& output) : output_(output) {}

  // `depth` is the level of `top` itself. An element "a" with the text "x" and an empty "b" comes
  // out as `<a>x<b/>`, a line end and `</a>`: "b" follows text and stays on its line, but the end
  // tag follows "b" and gets a new one.
  void Run(const NodeRef& top, std::size_t depth, bool indent) {
    Begin(top, depth, indent);
    while (!open_.empty()) {
      // Valid only until `Begin` is called for the child, which may push to `open_` and move its
      // items.
      OpenParent& parent = open_.back();
      NodeRef child;
      if (!Tree::Next(parent.children, child)) {
        End(parent);
        open_.pop_back();
        continue;
      }
      // Stores whether this child is text and yields the same about the one before it. The flag
      // starts false, so a first child other than text gets its own line.
      const bool follows_text =
          std::exchange(parent.last_was_text, Tree::TypeOf(child) == Type::kText);
      // Each child of a document starts a line of its own, whatever came before it.
      if (parent.IsDocument()) {
        Begin(child, 0, true);
      } else {
        Begin(child, parent.depth + 1, !follows_text);
      }
    }
  }

 private:
  struct OpenParent {
    // Only the document is pushed with an empty name; an element has passed `AddName` before it is
    // pushed.
    bool IsDocument() const { return name.empty(); }

    typename Tree::Text name;
    std::size_t depth;
    typename Tree::Children children;
    bool last_was_text = false;
  };

  /// Writes all that comes before the node's children.
  void Begin(const NodeRef& node, std::size_t depth, bool indent) {
    const Type type = Tree::TypeOf(node);
    // Text never gets a line of its own, since the added spaces would be read back as part of it.
    if (indent && type != Type::kDocument && type != Type::kText) output_.NewLine(depth);
    switch (type) {
      case Type::kDocument:
        output_.Markup(kDeclaration);
        open_.push_back({{}, 0, Tree::ChildrenOf(node)});
        break;
      case Type::kElement:
        AddStartTag(node, depth);
        break;
      case Type::kText:
        output_.Text(View(Tree::ValueOf(node)));
        break;
      case Type::kCData:
        AddCData(View(Tree::ValueOf(node)));
        break;
      case Type::kComment:
        AddComment(View(Tree::ValueOf(node)));
        break;
    }
    output_.FlushIfFull();
  }

  void End(const OpenParent& parent) {
    if (parent.IsDocument()) return;
    // After text the end tag follows directly, as in `<a>x</a>`, so that no line end is added to
    // the text.
    if (!parent.last_was_text) output_.NewLine(parent.depth);
    output_.Markup(L"</");
    output_.Markup(View(parent.name));
    output_.Markup(L'>');
    output_.FlushIfFull();
  }

  void AddStartTag(const NodeRef& element, std::size_t depth) {
    // Kept in `open_` for the end tag, so `End` does not need the node again.
    typename Tree::Text name = Tree::ValueOf(element);
    output_.Markup(L'<');
    AddName(View(name));
    Tree::ForEachAttribute(element, [&](std::wstring_view attribute, std::wstring_view value) {
      output_.Markup(L' ');
      AddName(attribute);
      output_.Markup(L"=\"");
      output_.Value(value);
      output_.Markup(L'"');
    });
    typename Tree::Children children = Tree::ChildrenOf(element);
    // An element without children is finished here and never reaches `End`.
    if (Tree::IsEmpty(children)) {
      output_.Markup(L"/>");
    } else {
      output_.Markup(L'>');
      // The name may be moved only now, after `AddName` has read it.
      open_.push_back({std::move(name), depth, std::move(children)});
    }
  }

  static std::wstring_view View(std::wstring_view text) { return text; }
  static std::wstring_view View(const BaseString& text) { return text.view(); }

  void AddName(std::wstring_view name) {
    if (!IsValidName(name)) throw Error::WithInternalLayer(kBadName, kTag);
    output_.Markup(name);
  }

  void AddCData(std::wstring_view text) {
    // The section has no escape for its own end mark, so such a text is refused, not split in two.
    if (text.find(L"]]>") != text.npos) throw Error::WithInternalLayer(kBadCData, kTag);
    output_.Markup(L"<![CDATA[");
    output_.Verbatim(text);
    output_.Markup(L"]]>");
  }

  void AddComment(std::wstring_view text) {
    // A last "-" would make a "--" with the first of the end mark.
    if (text.find(L"--") != text.npos || text.ends_with(L'-')) {
      throw Error::WithInternalLayer(kBadComment, kTag);
    }
    output_.Markup(L"<!--");
    output_.Verbatim(text);
    output_.Markup(L"-->");
  }

  MarkupOutput& output_;
  std::vector<OpenParent> open_;
};

}  // namespace

void WriteNode(const FacePtr<StringWritingStream>& stream, const FacePtr<Node>& node,
               std::size_t depth, bool indent) {
  MarkupOutput output(*stream);
  // This library's own nodes are read without a wrapper for each.
  if (DomNode* const data = Unwrap(node)) {
    TreeWriter<DataTree>(output).Run(data, depth, indent);
  } else {
    TreeWriter<FaceTree>(output).Run(node, depth, indent);
  }
  // Hands over what is left, as the buffer otherwise goes out only when full. If a node is
  // refused, this is not reached: the rest is dropped, but pieces already flushed stay in the
  // stream.
  output.Flush();
}

}  // namespace Xml
