// Streams are plugged into each other: XML to bzip2 to AES to a memory file, and back.

#include "steps.h"
#include "zv/encryption/key_factory.h"
#include "zv/encryption/random.h"
#include "zv/io/bz2.h"
#include "zv/io/memory.h"
#include "zv/runtime/create_object.h"
#include "zv/xml/reader.h"
#include "zv/xml/writer.h"

namespace Demo {
namespace {

using Object::CreateObject;

constexpr std::uint32_t kSquares = 100;

// Builds one root with `kSquares` children, where child n holds n in its attribute and n * n as
// text. For n = 12 that gives `<square of="12">144</square>`, the very text that
// `RoundTripDocument` searches for.
FacePtr<Xml::Document> MakeDocument() {
  auto document = CreateObject<Xml::Document>();
  document->CreateChild(Xml::Node::Type::kElement, L"squares", nullptr);
  for (std::uint32_t n = 1; n <= kSquares; ++n) {
    const auto square = Cast<Xml::Element>(
        document->GetRootElement()->CreateChild(Xml::Node::Type::kElement, L"square", nullptr),
        "demo");
    square->SetAttribute(L"of", BaseString::FromFormat(L"%u", n));
    square->CreateChild(Xml::Node::Type::kText, BaseString::FromFormat(L"%u", n * n), nullptr);
  }
  return document;
}

}  // namespace

void RoundTripDocument() {
  const BaseString xml = CreateObject<Xml::Writer>()->Write(MakeDocument());
  const Binary plain = WideToUtf8(xml);
  Report(BaseString::FromFormat(L"wrote an XML document of %u bytes", plain.size() - 1),
         xml.view().find(L"<square of=\"12\">144</square>") != BaseString::View::npos);

  // The streams made from this key do not keep it alive, so it has to outlast both the sink and
  // the source below.
  const auto key = CreateObject<Encryption::SymFactory>(Encryption::kAesClassId)->Generate(256, 0);
  // An AES vector must be as long as the key, here 256 / 8 = 32 bytes, though only its first 16
  // count. Decryption needs the same bytes again.
  const Binary vector =
      CreateObject<Encryption::RandomFactory>(Encryption::kStrongRandomClassId)->Create(32)->Read();
  const auto file = CreateObject<Io::File>(Io::Memory::kFileClassId);
  // Compression comes before encryption, because ciphertext has no patterns left to compress.
  const auto sink = CreateObject<Io::Bz2::Compressor::Creator>()->Create(
      key->CreateEncryptSink(file->GetSink(), vector), 9);
  sink->Write(plain);
  // Without this the encrypted message stays incomplete, so it must precede `GetSize` and
  // `GetSource`.
  sink->Terminate();
  Report(BaseString::FromFormat(L"  bzip2 and AES-256 made %I64u bytes of it", file->GetSize()),
         file->GetSize() < plain.size());

  // Undoes the layers in reverse order: `ReadAll` pulls from the decompressor, which pulls
  // decrypted bytes from the file.
  const Binary unpacked =
      Io::Source::ReadAll(CreateObject<Io::Bz2::Decompressor::Creator>()->Create(
          key->CreateDecryptSource(file->GetSource(), vector), false));
  const auto document =
      CreateObject<Xml::Reader>()->Parse(BaseString::FromUtf8(unpacked.data(), unpacked.size()));
  const std::size_t count = document->GetRootElement()->GetChildren().size();
  Report(BaseString::FromFormat(L"  decrypted, decompressed and parsed: %I64u elements", count),
         count == kSquares && CreateObject<Xml::Writer>()->Write(document) == xml);
}

}  // namespace Demo
