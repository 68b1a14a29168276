#include "secret_key.h"

#include <cryptopp/filters.h>

#include <algorithm>
#include <climits>

#include "cipher_streams.h"
#include "library_call.h"
#include "random_sources.h"

namespace Encryption {
namespace {

void CheckExportType(const CipherInfo& cipher, ExportType type) {
  if (type != cipher.export_type) {
    throw Error::WithInternalLayer("UNSUPP_EXPORT-TYPE(%d)", cipher.tag, type);
  }
}

}  // namespace

class SecretKey::Sink : public EncryptSink {
 public:
  Sink(const FacePtr<Io::Sink>& target, CipherMode mode)
      : EncryptSink(target), mode_(std::move(mode)), filter_(*mode_, NewChainEnd()) {}

 private:
  void Put(const Binary& data, bool ends_message) override {
    PutIntoFilter(filter_, data, ends_message);
  }

  const CipherMode mode_;
  CryptoPP::StreamTransformationFilter filter_;
};

class SecretKey::Source : public DecryptSource {
 public:
  Source(const FacePtr<Io::Source>& inner, CipherMode mode)
      : DecryptSource(inner), mode_(std::move(mode)), filter_(*mode_, NewChainEnd()) {}

 private:
  void Put(const Binary& data, bool ends_message) override {
    // The filter has held back less than two blocks.
    Reserve(std::size_t{data.size()} + 2 * mode_->MandatoryBlockSize());
    PutIntoFilter(filter_, data, ends_message);
  }

  const CipherMode mode_;
  CryptoPP::StreamTransformationFilter filter_;
};

FacePtr<Io::FilteringSink> SecretKey::CreateEncryptSink(const FacePtr<Io::Sink>& target,
                                                        const Binary& initial_vector) {
  return CallLibrary(cipher_.tag, [&] {
    return Make<Sink>(target, MakeMode(CryptoPP::ENCRYPTION, initial_vector));
  });
}

FacePtr<Io::FilteringSource> SecretKey::CreateDecryptSource(const FacePtr<Io::Source>& source,
                                                            const Binary& initial_vector) {
  return CallLibrary(cipher_.tag, [&] {
    return Make<Source>(source, MakeMode(CryptoPP::DECRYPTION, initial_vector));
  });
}

Binary SecretKey::Export(ExportType type) {
  CheckExportType(cipher_, type);
  return bytes_;
}

void SecretKey::CheckVector(const Binary& vector, std::uint32_t size) const {
  if (!vector.empty() && vector.size() != size) {
    throw Error::WithInternalLayer("INIT_VEC_INV_LEN(%d)", cipher_.tag, vector.size());
  }
}

FacePtr<Key> SecretKeyFactory::Generate(std::uint32_t bits, std::uint32_t usage) {
  CheckSize(bits);
  return CallLibrary(cipher_.tag,
                     [&] { return MakeKey(DrawBytes(*MakeStrongGenerator(), bits / 8), usage); });
}

FacePtr<Key> SecretKeyFactory::Import(ExportType type, const Binary& data, std::uint32_t usage) {
  CheckExportType(cipher_, type);
  // Capped, so that the size of huge data cannot wrap into an allowed one.
  const std::uint32_t bits = 8 * std::min<std::uint32_t>(data.size(), INT_MAX / 8);
  CheckSize(bits);
  return MakeKey(data, usage);
}

}  // namespace Encryption
