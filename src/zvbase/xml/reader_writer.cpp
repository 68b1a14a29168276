#include <windows.h>

#include <cstdio>

#include "factories.h"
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

using UniqueFile = UniqueHandle<std::FILE*, std::fclose>;

// With the "t", because the host may have made binary the runtime's default mode.
constexpr wchar_t kReadText[] = L"rt";
constexpr wchar_t kWriteText[] = L"wt";

/// `failure` is the format of the text code, for the Windows code and the path.
UniqueFile Open(const BaseString& path, const wchar_t* mode, const char* failure) {
  UniqueFile file(_wfopen(path.c_str(), mode));
  if (file) return file;
  const DWORD code = GetLastError();
  const NarrowString text = FormatNarrowString(failure, code, NarrowString::FromWide(path.c_str()));
  throw Error::WithInternalLayer("%s", kTag, BaseString::FromNarrow(text.c_str()));
}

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
    const UniqueFile file = Open(path, kReadText, "read-io-err (%d,  %s)");
    return ParseStream(Make<StreamFromFile>(file.get()));
  }

  BaseString Write(const FacePtr<Node>& node) override {
    const auto stream = Make<StreamToString>();
    WriteNode(stream, node, 0, true);
    return stream->GetString();
  }

  void WriteFile(const FacePtr<Node>& node, const BaseString& path) override {
    const BaseString text = Write(node);  // First, because opening the file empties it.
    UniqueFile file = Open(path, kWriteText, "write-io-err (%d,  %s)");
    Make<StreamToFile>(file.get())->Write(text);
    // Not every runtime's `fclose` tells that writing out the buffer failed.
    if (std::fflush(file.get()) != 0 || std::fclose(file.Detach()) != 0) {
      throw Error::WithInternalLayer("write-io-err", kTag);
    }
  }
};

}  // namespace

FacePtr<BaseFace> MakeReaderWriterFactory() { return Object::MakeFactory<ReaderWriterFactory>(); }

}  // namespace Xml
