#include "parser.h"

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "characters.h"
#include "tag.h"
#include "text_cursor.h"
#include "zv/runtime/create_object.h"

namespace Xml {
namespace {

using Type = Node::Type;

class Parser {
 public:
  Parser(const FacePtr<StringReadingStream>& stream, const FacePtr<Document>& document)
      : cursor_(stream), open_{{document}} {}

  void Run() {
    cursor_.Start();
    if (cursor_.Skip(L'<')) {
      if (cursor_.Skip(L'?')) {
        ParseDeclaration();
      } else {
        ParseMarkup();
      }
    }
    for (;;) {
      whitespace_ = cursor_.ReadWhitespace();
      if (cursor_.current() == TextCursor::kEnd) break;
      if (cursor_.Skip(L'<')) {
        ParseMarkup();
      } else {
        RequireOpenElement();
        AddChild(Type::kText, cursor_.ReadText(whitespace_));
      }
    }
    if (!IsAtDocumentLevel() || !has_root_) cursor_.Fail(Syntax::kStructure);
  }

 private:
  struct OpenParent {
    FacePtr<ParentNode> node;
    bool has_children = false;
  };

  /// Starts behind the "<?". The values decide nothing: the stream has already decoded the text.
  void ParseDeclaration() {
    if (ReadOptionalName() != L"xml") cursor_.Fail(Syntax::kHeader);
    cursor_.SkipWhitespace();
    std::wstring_view name = ReadOptionalName();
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
    if (IsAtDocumentLevel() && std::exchange(has_root_, true)) cursor_.Fail(Syntax::kStructure);
    FacePtr<Element> element = Cast<Element>(AddChild(Type::kElement, cursor_.ReadName()), kTag);

    for (cursor_.SkipWhitespace(); IsNameStart(cursor_.current()); cursor_.SkipWhitespace()) {
      const BaseString name(cursor_.ReadName());
      const BaseString value(ReadAssignedValue(Syntax::kMarkup, Syntax::kAttributeValue));
      element->SetAttribute(name, value);
    }
    const bool is_empty = cursor_.Skip(L'/');
    cursor_.Expect(L">", Syntax::kMarkup);
    if (!is_empty) open_.push_back({std::move(element)});
  }

  /// Starts at the "/".
  void ParseEndTag() {
    if (!whitespace_.empty()) {
      RequireOpenElement();
      if (!open_.back().has_children) AddChild(Type::kText, whitespace_);
    }
    cursor_.Next();
    const std::wstring_view name = ReadOptionalName();
    RequireOpenElement();
    if (name != open_.back().node->GetValue().view()) cursor_.Fail(Syntax::kStructure);
    cursor_.SkipWhitespace();
    cursor_.Expect(L">", Syntax::kMarkup);
    open_.pop_back();
  }

  std::wstring_view ReadOptionalName() {
    return IsNameStart(cursor_.current()) ? cursor_.ReadName() : std::wstring_view();
  }

  /// Reads the "=" and the quoted value that follow an attribute's name.
  std::wstring_view ReadAssignedValue(const char* code, const char* missing_quote_code) {
    cursor_.SkipWhitespace();
    cursor_.Expect(L"=", code);
    cursor_.SkipWhitespace();
    if (!cursor_.IsAtQuote()) cursor_.Fail(missing_quote_code);
    const std::wstring_view value = cursor_.ReadAttributeValue();
    if (IsNameStart(cursor_.current())) cursor_.Fail(code);
    return value;
  }

  FacePtr<Node> AddChild(Type type, std::wstring_view value) {
    open_.back().has_children = true;
    return open_.back().node->CreateChild(type, BaseString(value), nullptr);
  }

  bool IsAtDocumentLevel() const { return open_.size() == 1; }

  void RequireOpenElement() const {
    if (IsAtDocumentLevel()) cursor_.Fail(Syntax::kStructure);
  }

  TextCursor cursor_;
  std::vector<OpenParent> open_;  // The document, then the open elements from the outside in.
  std::wstring whitespace_;       // What came before the text or markup that is being parsed.
  bool has_root_ = false;
};

}  // namespace

FacePtr<Document> ParseStream(const FacePtr<StringReadingStream>& stream) {
  FacePtr<Document> document = Object::CreateObject<Document>();
  Parser(stream, document).Run();
  return document;
}

}  // namespace Xml
