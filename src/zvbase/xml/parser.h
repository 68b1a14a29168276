#pragma once

#include "text_streams.h"
#include "zv/xml/document.h"

namespace Xml {

/// A new document from all the text of `stream`, as `Reader` describes.
FacePtr<Document> ParseStream(const FacePtr<StringReadingStream>& stream);

}  // namespace Xml
