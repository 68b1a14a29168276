#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "support/test.h"
#include "zv/xml/reader.h"
#include "zv/xml/writer.h"

namespace test {

using Type = Xml::Node::Type;

FacePtr<Xml::Document> Parse(std::wstring_view text);
FacePtr<Xml::Element> ParseRoot(std::wstring_view text);
BaseString Write(const FacePtr<Xml::Node>& node);

/// The tree in a notation that owes nothing to the writer: `name@attribute=value(child,child)`,
/// `T[text]`, `D[CDATA]` and `C[comment]`. A document is a parent without a name.
std::wstring Describe(const FacePtr<Xml::Node>& node);

/// The layers of an error that the XML components raise.
std::vector<Error::Layer> XmlError(const BaseString& text_code);

std::wstring Repeat(std::wstring_view text, std::size_t count);

}  // namespace test

std::ostream& operator<<(std::ostream& out, const Error::Layer& layer);
