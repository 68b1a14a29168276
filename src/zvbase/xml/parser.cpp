/*
 * Reads XML text from a stream into a `DomTree` in one pass. `Run` takes whitespace, then text or
 * markup, and hangs each new node under `parent_`, which moves down at a start tag and back up at
 * its end tag, so nesting needs no recursion. `ParseStream` fills the new document's own tree
 * where it can, and otherwise parses into a temporary tree that `CopyTree` carries over through
 * the interfaces. The code relies on `cursor_.Fail` not returning.
 */
#include "parser.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "characters.h"
#include "tag.h"
#include "text_cursor.h"
#include "wrappers.h"
#include "zv/runtime/create_object.h"

namespace Xml {
namespace {

using Type = Node::Type;

/// Fills data nodes directly, which spares it a wrapper for each, and copies every token into the
/// tree's own memory.
class Parser {
 public:
  Parser(const FacePtr<StringReadingStream>& stream, DomTree& tree)
      : cursor_(stream), tree_(tree), parent_(&tree.document()) {}

  void Run() {
    cursor_.Start();
    // A declaration is accepted only as the very first characters. After even one space, "<?" ends
    // up in `ParseStartTag` and fails there, as "?" starts no name.
    if (cursor_.Skip(L'<')) {
      if (cursor_.Skip(L'?')) {
        ParseDeclaration();
      } else {
        ParseMarkup();
      }
    }
    for (;;) {
      // Whitespace is held back until what follows is known: text gets it passed along, an end tag
      // may turn it into a node, and other markup drops it.
      whitespace_ = cursor_.ReadWhitespace();
      if (cursor_.current() == TextCursor::kEnd) break;
      if (cursor_.Skip(L'<')) {
        ParseMarkup();
      } else {
        RequireOpenElement();
        AddChild(Type::kText, cursor_.ReadText(whitespace_));
      }
    }
    // `<a>` fails because `parent_` is still "a", and an input with no element fails because
    // `has_root_` is false.
    if (!IsAtDocumentLevel() || !has_root_) cursor_.Fail(Syntax::kStructure);
  }

 private:
  /// Starts behind the "<?". The values decide nothing: the stream has already decoded the text.
  void ParseDeclaration() {
    if (ReadOptionalName() != L"xml") cursor_.Fail(Syntax::kHeader);
    cursor_.SkipWhitespace();
    std::wstring_view name = ReadOptionalName();
    // Each name may be absent, but the order is fixed. With "encoding" before "version", the loop
    // has passed "version" when it turns up, so it is left in `name` and refused below.
    for (const std::wstring_view known : {L"version", L"encoding", L"standalone"}) {
      if (name != known) continue;
      ReadAssignedValue(Syntax::kHeader, Syntax::kHeader);
      cursor_.SkipWhitespace();
      name = ReadOptionalName();
    }
    if (!name.empty()) cursor_.Fail(Syntax::kHeader);
    cursor_.Expect(L"?>", Syntax::kHeader);
  }

  /// Starts behind the "<".
  void ParseMarkup() {
    if (cursor_.current() == L'/') {
      ParseEndTag();
    } else if (!cursor_.Skip(L'!')) {
      ParseStartTag();
    } else if (cursor_.current() == L'-') {
      AddChild(Type::kComment, cursor_.ReadComment());
    } else if (cursor_.current() == L'[') {
      RequireOpenElement();
      AddChild(Type::kCData, cursor_.ReadCData());
    } else {
      cursor_.Fail(Syntax::kMarkup);
    }
  }

  void ParseStartTag() {
    if (!IsNameStart(cursor_.current())) cursor_.Fail(Syntax::kMarkup);
    // The flag is set only for an element at document level, so the second root in `<a/><b/>`
    // fails while nested elements do not touch it.
    if (IsAtDocumentLevel() && std::exchange(has_root_, true)) cursor_.Fail(Syntax::kStructure);
    DomNode& element = AddChild(Type::kElement, cursor_.ReadName());

    attributes_.clear();
    for (cursor_.SkipWhitespace(); IsNameStart(cursor_.current()); cursor_.SkipWhitespace()) {
      // Kept before the value is read, because `Keep` is for the token that the cursor has just
      // read.
      NodeText name = Keep(cursor_.ReadName());
      NodeText value = Keep(ReadAssignedValue(Syntax::kMarkup, Syntax::kAttributeValue));
      attributes_.push_back({std::move(name), std::move(value)});
    }
    element.SetParsedAttributes(tree_, attributes_);
    const bool is_empty = cursor_.Skip(L'/');
    cursor_.Expect(L'>', Syntax::kMarkup);
    // An empty element never becomes the parent, since no end tag will follow to leave it.
    if (!is_empty) parent_ = &element;
  }

  /// Starts at the "/".
  void ParseEndTag() {
    if (!whitespace_.empty()) {
      RequireOpenElement();
      // Whitespace becomes text only if it is all that the element holds: `<a> </a>` gets a text
      // node, while both spaces in `<a> <b/> </a>` are dropped.
      if (!parent_->first_child()) AddChild(Type::kText, whitespace_);
    }
    cursor_.Next();
    const std::wstring_view name = ReadOptionalName();
    // Must come before the comparison: the document's value is empty and would match the missing
    // name in `</>`, and `parent_` would then leave the tree.
    RequireOpenElement();
    if (name != parent_->value().view()) cursor_.Fail(Syntax::kStructure);
    cursor_.SkipWhitespace();
    cursor_.Expect(L'>', Syntax::kMarkup);
    parent_ = parent_->parent();
  }

  std::wstring_view ReadOptionalName() {
    return IsNameStart(cursor_.current()) ? cursor_.ReadName() : std::wstring_view();
  }

  /// Reads the "=" and the quoted value that follow an attribute's name.
  std::wstring_view ReadAssignedValue(const char* code, const char* missing_quote_code) {
    cursor_.SkipWhitespace();
    cursor_.Expect(L'=', code);
    cursor_.SkipWhitespace();
    if (!cursor_.IsAtQuote()) cursor_.Fail(missing_quote_code);
    const std::wstring_view value = cursor_.ReadAttributeValue();
    // Attributes need whitespace between them, so `a="1"b="2"` is refused.
    if (IsNameStart(cursor_.current())) cursor_.Fail(code);
    return value;
  }

  DomNode& AddChild(Type type, std::wstring_view value) {
    return parent_->CreateChild(tree_, type, Keep(value), nullptr);
  }

  /// A token that the cursor has just read, for the tree.
  NodeText Keep(std::wstring_view token) {
    const BaseString* const chunk = cursor_.ChunkOf(token);
    // A token that lies in one of the stream's chunks may stay there, with the tree holding the
    // chunk; any other is copied.
    return chunk ? tree_.KeepText(*chunk, token) : tree_.CopyText(token);
  }

  bool IsAtDocumentLevel() const { return parent_->type() == Type::kDocument; }

  void RequireOpenElement() const {
    if (IsAtDocumentLevel()) cursor_.Fail(Syntax::kStructure);
  }

  TextCursor cursor_;
  DomTree& tree_;
  DomNode* parent_;          // The innermost open element, or the document.
  std::wstring whitespace_;  // What came before the text or markup that is being parsed.
  std::vector<DomNode::Attribute> attributes_;  // Those of the start tag that is being parsed.
  bool has_root_ = false;
};

// Uses a list of its own instead of recursion, so depth costs no call stack. The last element
// added is filled first, but order is kept, as the children of one parent are all created in a
// single run.
void CopyTree(const DomNode& source, const FacePtr<ParentNode>& target) {
  std::vector<std::pair<const DomNode*, FacePtr<ParentNode>>> pending = {{&source, target}};
  while (!pending.empty()) {
    const auto [from, to] = std::move(pending.back());
    pending.pop_back();
    for (DomNode* child = from->first_child(); child; child = child->next_sibling()) {
      const FacePtr<Node> copy = to->CreateChild(child->type(), child->value().ToString(), nullptr);
      // Only elements have attributes and children to carry over.
      if (child->type() != Type::kElement) continue;
      const FacePtr<Element> element = Cast<Element>(copy, kTag);
      for (const auto& [name, value] : child->attributes()) {
        element->SetAttribute(name.ToString(), value.ToString());
      }
      pending.emplace_back(child, element);
    }
  }
}

}  // namespace

FacePtr<Document> ParseStream(const FacePtr<StringReadingStream>& stream) {
  FacePtr<Document> document = Object::CreateObject<Document>();
  if (DomTree* const own = TreeOf(document)) {
    // If parsing throws, `document` is released on the way out, so the caller never gets a
    // half-filled one.
    Parser(stream, *own).Run();
  } else {
    // Another module has taken over the class.
    const FacePtr<DomTree> tree = Make<DomTree>();
    Parser(stream, *tree).Run();
    CopyTree(tree->document(), document);
  }
  return document;
}

}  // namespace Xml
