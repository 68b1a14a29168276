#pragma once

// What the keys and the factories of the block ciphers share.

#include <cryptopp/modes.h>

#include <cstdint>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "zv/encryption/key_factory.h"
#include "zv/runtime/impl.h"

namespace Encryption {

struct CipherInfo {
  const wchar_t* class_id;
  const wchar_t* name;
  const char* tag;
  ExportType export_type;
  std::span<const std::uint32_t> offered_bits;
  std::uint32_t max_bits;
};

/// A block cipher with its key, running in one direction.
using CipherMode = std::unique_ptr<CryptoPP::StreamTransformation>;

/// ECB for an empty vector, else CBC from the vector's first block.
template <class Cipher>
CipherMode MakeCipherMode(CryptoPP::CipherDir direction, const Binary& key, const Binary& vector) {
  using Ecb = CryptoPP::ECB_Mode<Cipher>;
  using Cbc = CryptoPP::CBC_Mode<Cipher>;
  if (direction == CryptoPP::ENCRYPTION) {
    if (vector.empty()) return std::make_unique<typename Ecb::Encryption>(key.data(), key.size());
    return std::make_unique<typename Cbc::Encryption>(key.data(), key.size(), vector.data());
  }
  if (vector.empty()) return std::make_unique<typename Ecb::Decryption>(key.data(), key.size());
  return std::make_unique<typename Cbc::Decryption>(key.data(), key.size(), vector.data());
}

class SecretKey : public Faces<Key, Exportable> {
 public:
  FacePtr<Io::FilteringSink> CreateEncryptSink(const FacePtr<Io::Sink>& target,
                                               const Binary& initial_vector) override;
  FacePtr<Io::FilteringSource> CreateDecryptSource(const FacePtr<Io::Source>& source,
                                                   const Binary& initial_vector) override;
  /// 8 bits for each byte that the key exports, whatever size it was asked for.
  std::uint32_t GetSize() override { return 8 * bytes_.size(); }
  BaseString GetClassId() override { return cipher_.class_id; }
  Kind GetKind() override { return Kind::kSecret; }
  std::uint32_t GetUsage() override { return usage_; }
  Binary Export(ExportType type) override;

 protected:
  /// `bytes` is the key as it is exported.
  SecretKey(const CipherInfo& cipher, Binary bytes, std::uint32_t usage)
      : cipher_(cipher), bytes_(std::move(bytes)), usage_(usage) {}
  ~SecretKey() = default;

  const Binary& bytes() const { return bytes_; }
  /// Throws unless the vector is empty or has that size.
  void CheckVector(const Binary& vector, std::uint32_t size) const;

 private:
  class Sink;
  class Source;

  /// Throws Crypto++'s exceptions.
  virtual CipherMode MakeMode(CryptoPP::CipherDir direction, const Binary& vector) const = 0;

  const CipherInfo& cipher_;
  const Binary bytes_;
  const std::uint32_t usage_;
};

class SecretKeyFactory : public Faces<SymFactory, KeyImporter> {
 public:
  std::vector<std::uint32_t> GetKeySizes(std::uint32_t /*usage*/) override {
    return {cipher_.offered_bits.begin(), cipher_.offered_bits.end()};
  }
  std::uint32_t GetMaxKeySize(std::uint32_t /*usage*/) override { return cipher_.max_bits; }
  Kind GetKind() override { return Kind::kSymmetric; }
  BaseString GetName() override { return cipher_.name; }
  std::vector<ExportType> GetExportTypes() override { return {cipher_.export_type}; }
  std::vector<SignatureType> GetSignatureTypes() override { return {}; }
  FacePtr<Key> Generate(std::uint32_t bits, std::uint32_t usage) override;
  FacePtr<Key> Import(ExportType type, const Binary& data, std::uint32_t usage) override;

 protected:
  explicit SecretKeyFactory(const CipherInfo& cipher) : cipher_(cipher) {}
  ~SecretKeyFactory() = default;

 private:
  /// Throws unless the cipher has keys of that size.
  virtual void CheckSize(std::uint32_t bits) const = 0;
  virtual FacePtr<Key> MakeKey(const Binary& bytes, std::uint32_t usage) const = 0;

  const CipherInfo& cipher_;
};

}  // namespace Encryption
