#include "node_writer.h"

#include <windows.h>

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "characters.h"
#include "tag.h"
#include "zv/runtime/not_null.h"

namespace Xml {
namespace {

using Type = Node::Type;

constexpr wchar_t kDeclaration[] = L"<?xml version=\"1.0\" encoding=\"utf-8\"?>";
constexpr std::size_t kSpacesPerLevel = 2;

constexpr char kBadCData[] = "xml-writer-cdata";
constexpr char kBadComment[] = "xml-writer-comment";
constexpr const char* kBadName = kBadComment;  // Callers know a bad name by this code.

std::wstring EscapeText(std::wstring_view text, bool escape_quotes) {
  std::wstring escaped;
  escaped.reserve(text.size());
  for (const wchar_t character : text) {
    if (character == L'&') {
      escaped += L"&amp;";
    } else if (character == L'<') {
      escaped += L"&lt;";
    } else if (character == L'"' && escape_quotes) {
      escaped += L"&quot;";
    } else {
      escaped += character;
    }
  }
  return escaped;
}

/// Keeps its own stack of open parents, so that a tree's depth cannot overflow the thread's.
class NodeWriter {
 public:
  explicit NodeWriter(StringWritingStream& stream) : stream_(stream) {}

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
    if (indent && type != Type::kDocument && type != Type::kText) AddNewLine(depth);
    switch (type) {
      case Type::kDocument:
        piece_ += kDeclaration;
        open_.push_back({{}, 0, Cast<ParentNode>(node, kTag)->GetChildren()});
        break;
      case Type::kElement:
        AddStartTag(*Cast<Element>(node, kTag), depth);
        break;
      case Type::kText:
        piece_ += EscapeText(node->GetValue().view(), false);
        break;
      case Type::kCData:
        AddCData(node->GetValue().view());
        break;
      case Type::kComment:
        AddComment(node->GetValue().view());
        break;
    }
    WritePiece();
  }

  void End(const OpenParent& parent) {
    if (parent.IsDocument()) return;
    if (!parent.last_was_text) AddNewLine(parent.depth);
    piece_.append(L"</").append(parent.name.view()).append(L">");
    WritePiece();
  }

  void AddStartTag(Element& element, std::size_t depth) {
    const BaseString name = element.GetValue();
    piece_ += L'<';
    AddName(name.view());
    for (const BaseString& attribute : element.GetAttributeNames()) {
      piece_ += L' ';
      AddName(attribute.view());
      const BaseString value = element.GetAttribute(attribute);
      piece_.append(L"=\"").append(EscapeText(value.view(), true)).append(L"\"");
    }
    std::vector<FacePtr<Node>> children = element.GetChildren();
    piece_ += children.empty() ? L"/>" : L">";
    if (!children.empty()) open_.push_back({name, depth, std::move(children)});
  }

  void AddName(std::wstring_view name) {
    if (!IsValidName(name)) throw Error::WithInternalLayer(kBadName, kTag);
    piece_ += name;
  }

  void AddCData(std::wstring_view text) {
    if (text.find(L"]]>") != text.npos) throw Error::WithInternalLayer(kBadCData, kTag);
    piece_.append(L"<![CDATA[").append(text).append(L"]]>");
  }

  void AddComment(std::wstring_view text) {
    // A last "-" would make a "--" with the first of the end mark.
    if (text.find(L"--") != text.npos || text.ends_with(L'-')) {
      throw Error::WithInternalLayer(kBadComment, kTag);
    }
    piece_.append(L"<!--").append(text).append(L"-->");
  }

  void AddNewLine(std::size_t depth) { piece_.append(L"\n").append(depth * kSpacesPerLevel, L' '); }

  void WritePiece() {
    stream_.Write(BaseString(piece_));
    piece_.clear();
  }

  StringWritingStream& stream_;
  std::vector<OpenParent> open_;
  std::wstring piece_;
};

}  // namespace

void WriteNode(const FacePtr<StringWritingStream>& stream, const FacePtr<Node>& node,
               std::size_t depth, bool indent) {
  NodeWriter(*stream).Run(node, depth, indent);
}

}  // namespace Xml
