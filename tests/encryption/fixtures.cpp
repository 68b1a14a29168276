/*
 * Supplies the sources, keys and shortcuts that the encryption tests share. `Encrypt` pushes
 * plaintext through `Feed` into a `Recorder`, and `Decrypt` pulls ciphertext from a `PieceSource`,
 * so both directions can be run with any cut of the data. RSA pairs come either from the library's
 * own factory or from files that openssl writes into a temporary folder.
 */
#include "fixtures.h"

#include <utility>

namespace test {
namespace {

using namespace Encryption;

class PieceSource : public Faces<Io::Source> {
 public:
  PieceSource(Binary data, std::uint32_t size, Ending ending)
      : data_(std::move(data)), size_(size), ending_(ending) {}

  bool IsEnd() override {
    if (position_ < data_.size() || ending_ == Ending::kSilent) return false;
    // For `kLate` the first question after the last piece is answered with false and the later
    // ones with true, because `exchange` returns the flag's old value.
    return ending_ == Ending::kAtOnce || std::exchange(asked_at_end_, true);
  }

  Binary Read() override {
    Binary piece = data_.Slice(position_, size_);
    // Advances by what was really cut off, so the last piece may be short and reads after it are
    // empty.
    position_ += piece.size();
    return piece;
  }

 private:
  const Binary data_;
  const std::uint32_t size_;
  const Ending ending_;
  std::uint32_t position_ = 0;
  bool asked_at_end_ = false;
};

RsaPair ToPair(const FacePtr<Key>& public_key, const FacePtr<Key>& private_key) {
  return {Cast<SignableKey>(public_key, "test"), Cast<SignableKey>(private_key, "test")};
}

}  // namespace

std::string FailureOf(const std::function<void()>& action) {
  const Error error = ErrorOf(action);
  if (error.empty()) return {};
  // Just the first layer is returned, so a second one would go unnoticed without this check. The
  // error of a full `Recorder` comes out as "test: full".
  EXPECT_EQ(error.layers().size(), 1U) << error;
  return ToUtf8(error.layers().front().tag + L": " + error.GetTextCode());
}

FacePtr<Io::Source> InPieces(const Binary& data, std::uint32_t size, Ending ending) {
  return Make<PieceSource>(data, size, ending);
}

void Feed(const FacePtr<Io::Sink>& sink, const Binary& data, std::uint32_t size) {
  // An empty piece must change nothing, and above all must not be taken for the end of the
  // message.
  sink->Write({});
  // `size` must not be 0, or the loop would never advance. 40 bytes in pieces of 16 are written as
  // 16, 16 and 8.
  for (std::size_t offset = 0; offset < data.size(); offset += size) {
    sink->Write(data.Slice(offset, size));
  }
  sink->Terminate();
}

FacePtr<Key> Import(ExportType type, const Binary& data, std::uint32_t usage) {
  // Types other than the two tested below count as RSA, so a new kind of cipher needs its own line
  // here.
  const wchar_t* class_id = kRsaClassId;
  if (type == ExportType::kAes) class_id = kAesClassId;
  if (type == ExportType::kBlowfish) class_id = kBlowfishClassId;
  return Object::CreateObject<KeyImporter>(class_id)->Import(type, data, usage);
}

Binary Export(const FacePtr<Key>& key, ExportType type) {
  return Cast<Exportable>(key, "test")->Export(type);
}

Binary Encrypt(const FacePtr<Key>& key, const Binary& plaintext, const Binary& vector,
               std::uint32_t piece_size) {
  const auto target = Make<Recorder>();
  Feed(key->CreateEncryptSink(target, vector), plaintext, piece_size);
  // Since `Feed` terminates the sink once, the target has to be terminated exactly once as well.
  EXPECT_EQ(target->terminations, 1);
  return target->data;
}

Binary Decrypt(const FacePtr<Key>& key, const Binary& ciphertext, const Binary& vector,
               std::uint32_t piece_size) {
  return Io::Source::ReadAll(key->CreateDecryptSource(InPieces(ciphertext, piece_size), vector));
}

RsaPair GenerateRsaPair(std::uint32_t bits, std::uint32_t usage) {
  FacePtr<Key> public_key;
  FacePtr<Key> private_key;
  Object::CreateObject<AsymFactory>(kRsaClassId)->Generate(bits, public_key, private_key, usage);
  return ToPair(public_key, private_key);
}

void MakeOpensslKey(const TempFolder& folder, std::uint32_t bits) {
  // Both DER files are derived from the same key.pem, so the halves match, and `&&` stops at the
  // first step that fails.
  folder.RunShell("openssl genrsa -out key.pem " + std::to_string(bits) +
                  " && openssl pkcs8 -topk8 -nocrypt -in key.pem -outform DER -out private.der"
                  " && openssl pkey -in key.pem -pubout -outform DER -out public.der");
}

RsaPair ImportOpensslPair(const TempFolder& folder, std::uint32_t bits) {
  MakeOpensslKey(folder, bits);
  return ToPair(Import(ExportType::kRsaX509, folder.Read(L"public.der")),
                Import(ExportType::kRsaPkcs8, folder.Read(L"private.der")));
}

}  // namespace test
