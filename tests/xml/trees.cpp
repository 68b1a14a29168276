/*
 * Supplies the helpers that parse, write and describe XML for the tests. Reader and writer are
 * created by class id on each call, and their errors pass straight to the caller.
 */
#include "trees.h"

namespace test {

FacePtr<Xml::Document> Parse(std::wstring_view text) {
  return Object::CreateObject<Xml::Reader>(L"CID_Xml::Reader")->Parse(BaseString(text));
}

// The document pointer is dropped here, yet the writer's depth test relies on reaching the
// document through the root's GetParent.
FacePtr<Xml::Element> ParseRoot(std::wstring_view text) { return Parse(text)->GetRootElement(); }

BaseString Write(const FacePtr<Xml::Node>& node) {
  return Object::CreateObject<Xml::Writer>(L"CID_Xml::Writer")->Write(node);
}

std::wstring Describe(const FacePtr<Xml::Node>& node) {
  if (!node) return L"null";
  std::wstring text(node->GetValue().view());
  const auto parent = Query<Xml::ParentNode>(node);
  // Types 2, 3 and 4 select T, D and C; for a higher value at() throws std::out_of_range.
  if (!parent) return std::wstring_view(L"??TDC").at(int(node->GetType())) + (L"[" + text + L"]");

  if (const auto element = Query<Xml::Element>(node)) {
    for (const BaseString& name : element->GetAttributeNames()) {
      text.append(L"@").append(name.view()).append(L"=").append(element->GetAttribute(name).view());
    }
  }
  std::wstring children;
  for (const auto& child : parent->GetChildren()) children += L"," + Describe(child);
  // Each child added a leading comma, so substr(1) removes the first one.
  return children.empty() ? text : text + L"(" + children.substr(1) + L")";
}

std::vector<Error::Layer> XmlError(const BaseString& text_code) {
  return {{0xE7210001, text_code, L"xml"}};
}

std::wstring Repeat(std::wstring_view text, std::size_t count) {
  std::wstring result;
  while (count-- > 0) result += text;
  return result;
}

}  // namespace test

std::ostream& operator<<(std::ostream& out, const Error::Layer& layer) {
  return out << layer.tag << ": " << layer.text << " (" << layer.code << ')';
}
