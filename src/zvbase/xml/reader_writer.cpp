/*
 * Turns XML text into documents and nodes back into text, for strings and for files alike. Each
 * operation wraps its source or target in a stream and leaves the work to ParseStream or
 * WriteNode, so the string and file variants differ only in the stream and in how the file is
 * opened and finished.
 */
#include <windows.h>

#include <cstdio>

#include "factories.h"
#include "file_replacement.h"
#include "node_writer.h"
#include "parser.h"
#include "tag.h"
#include "text_streams.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/unique_handle.h"
#include "zv/xml/reader.h"
#include "zv/xml/writer.h"

namespace Xml {
namespace {

// With the "t", because the host may have made binary the runtime's default mode.
constexpr wchar_t kReadText[] = L"rt";

class ReaderWriterFactory : public Object::TableFactory<Reader, Writer> {
 public:
  ReaderWriterFactory() {
    OfferFace<Reader>();
    OfferFace<Writer>();
  }

  FacePtr<Document> Parse(const BaseString& text) override {
    return ParseStream(Make<StreamFromString>(text));
  }

  FacePtr<Document> ParseFile(const BaseString& path) override {
    const UniqueFile file(_wfopen(path.c_str(), kReadText));
    if (!file) throw FileError("read-io-err (%d,  %s)", path, GetLastError());
    return ParseStream(Make<StreamFromFile>(file.get()));
  }

  BaseString Write(const FacePtr<Node>& node) override {
    const auto stream = Make<StreamToString>();
    WriteNode(stream, node, 0, true);
    return stream->GetString();
  }

  void WriteFile(const FacePtr<Node>& node, const BaseString& path) override {
    FileReplacement file(path);
    WriteNode(Make<StreamToFile>(file.file()), node, 0, true);
    // Reached only once the whole node has been written: an exception from WriteNode leaves the
    // function before the replacement is committed.
    file.Commit();
  }
};

}  // namespace

FacePtr<BaseFace> MakeReaderWriterFactory() { return Object::MakeFactory<ReaderWriterFactory>(); }

}  // namespace Xml
