#include "node_writer.h"

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "characters.h"
#include "markup_output.h"
#include "tag.h"
#include "zv/runtime/not_null.h"

namespace Xml {
namespace {

using Type = Node::Type;

constexpr wchar_t kDeclaration[] = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>";

constexpr char kBadCData[] = "xml-writer-cdata";
constexpr char kBadComment[] = "xml-writer-comment";
constexpr const char* kBadName = kBadComment;  // Callers know a bad name by this code.

/// Keeps its own stack of open parents, so that a tree's depth cannot overflow the thread's.
class NodeWriter {
 public:
  explicit NodeWriter(StringWritingStream& stream) : output_(stream) {}

  void Run(const FacePtr<Node>& top, std::size_t depth, bool indent) {
    Begin(top, depth, indent);
    while (!open_.empty()) {
      OpenParent& parent = open_.back();
      if (parent.written == parent.children.size()) {
        End(parent);
        open_.pop_back();
      } else {
        const FacePtr<Node> child = std::move(parent.children[parent.written++]);
        const bool follows_text =
            std::exchange(parent.last_was_text, NotNull(child)->GetType() == Type::kText);
        // Each child of a document starts a line of its own, whatever came before it.
        if (parent.IsDocument()) {
          Begin(child, 0, true);
        } else {
          Begin(child, parent.depth + 1, !follows_text);
        }
      }
    }
    output_.Flush();
  }

 private:
  struct OpenParent {
    bool IsDocument() const { return name.empty(); }

    BaseString name;
    std::size_t depth;
    std::vector<FacePtr<Node>> children;
    std::size_t written = 0;
    bool last_was_text = false;
  };

  /// Writes all that comes before the node's children.
  void Begin(const FacePtr<Node>& node, std::size_t depth, bool indent) {
    const Type type = NotNull(node)->GetType();
    if (indent && type != Type::kDocument && type != Type::kText) output_.NewLine(depth);
    switch (type) {
      case Type::kDocument:
        output_.Markup(kDeclaration);
        open_.push_back({{}, 0, Cast<ParentNode>(node, kTag)->GetChildren()});
        break;
      case Type::kElement:
        AddStartTag(*Cast<Element>(node, kTag), depth);
        break;
      case Type::kText:
        output_.Text(node->GetValue().view());
        break;
      case Type::kCData:
        AddCData(node->GetValue().view());
        break;
      case Type::kComment:
        AddComment(node->GetValue().view());
        break;
    }
    output_.FlushIfFull();
  }

  void End(const OpenParent& parent) {
    if (parent.IsDocument()) return;
    if (!parent.last_was_text) output_.NewLine(parent.depth);
    output_.Markup(L"</");
    output_.Markup(parent.name.view());
    output_.Markup(L">");
    output_.FlushIfFull();
  }

  void AddStartTag(Element& element, std::size_t depth) {
    const BaseString name = element.GetValue();
    output_.Markup(L"<");
    AddName(name.view());
    for (const BaseString& attribute : element.GetAttributeNames()) {
      output_.Markup(L" ");
      AddName(attribute.view());
      output_.Markup(L"=\"");
      output_.Value(element.GetAttribute(attribute).view());
      output_.Markup(L"\"");
    }
    std::vector<FacePtr<Node>> children = element.GetChildren();
    output_.Markup(children.empty() ? L"/>" : L">");
    if (!children.empty()) open_.push_back({name, depth, std::move(children)});
  }

  void AddName(std::wstring_view name) {
    if (!IsValidName(name)) throw Error::WithInternalLayer(kBadName, kTag);
    output_.Markup(name);
  }

  void AddCData(std::wstring_view text) {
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

  MarkupOutput output_;
  std::vector<OpenParent> open_;
};

}  // namespace

void WriteNode(const FacePtr<StringWritingStream>& stream, const FacePtr<Node>& node,
               std::size_t depth, bool indent) {
  NodeWriter(*stream).Run(node, depth, indent);
}

}  // namespace Xml
