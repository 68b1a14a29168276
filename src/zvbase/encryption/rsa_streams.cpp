#include "rsa_streams.h"

#include <memory>
#include <string>

#include "cipher_streams.h"
#include "random_sources.h"

namespace Encryption::Rsa {
namespace {

using CryptoPP::DecodingResult;
using CryptoPP::NameValuePairs;
using Filter = std::unique_ptr<CryptoPP::BufferedTransformation>;

/// PKCS #1 v1.5 padding with two checks that Crypto++ lacks: it overruns a block that is too short
/// for any padding, and takes padding that never ends for the empty message.
class CheckedPadding : public CryptoPP::PKCS_EncryptionPaddingScheme {
 public:
  void Pad(Generator& generator, const std::uint8_t* message, std::size_t size, std::uint8_t* block,
           std::size_t block_bits, const NameValuePairs& parameters) const override {
    if (block_bits < kMinBlockBits) {
      throw CryptoPP::InvalidArgument("RSA: this key is too short to encrypt any messages");
    }
    PKCS_EncryptionPaddingScheme::Pad(generator, message, size, block, block_bits, parameters);
  }

  DecodingResult Unpad(const std::uint8_t* block, std::size_t block_bits, std::uint8_t* message,
                       const NameValuePairs& parameters) const override {
    if (block_bits < kMinBlockBits) return DecodingResult();
    const DecodingResult result =
        PKCS_EncryptionPaddingScheme::Unpad(block, block_bits, message, parameters);
    const std::size_t separator = CryptoPP::BitsToBytes(block_bits) - result.messageLength - 1;
    return block[separator] == 0 ? result : DecodingResult();
  }

 private:
  /// The block type, eight bytes of padding and the separator.
  static constexpr std::size_t kMinBlockBits = 10 * 8;
};

struct Standard : CryptoPP::EncryptionStandard {
  using EncryptionMessageEncodingMethod = CheckedPadding;
};
using Scheme = CryptoPP::RSAES<Standard>;

/// Calls a number above the modulus an invalid ciphertext, where Crypto++ blames its arithmetic.
class Decryptor : public Scheme::Decryptor {
 public:
  explicit Decryptor(const PrivateKey& key) { AccessKey() = key; }

  DecodingResult Decrypt(Generator& generator, const std::uint8_t* ciphertext, std::size_t size,
                         std::uint8_t* message, const NameValuePairs& parameters) const override {
    if (!FitsModulus(GetKey(), ciphertext, size)) return DecodingResult();
    return Scheme::Decryptor::Decrypt(generator, ciphertext, size, message, parameters);
  }
};

class RSAEncryptSink : public EncryptSink {
 public:
  RSAEncryptSink(const PublicKey& key, const FacePtr<Io::Sink>& target)
      : EncryptSink(target),
        encryptor_(key),
        filter_(encryptor_.CreateEncryptionFilter(*generator_, NewChainEnd())) {}

 private:
  void Put(const Binary& data, bool ends_message) override {
    // The filter would keep all of a message that is too long, only to refuse it at the end.
    const std::size_t limit = encryptor_.FixedMaxPlaintextLength();
    size_ += data.size();
    if (size_ <= limit) {
      PutIntoFilter(*filter_, data, ends_message);
    } else if (ends_message) {
      throw CryptoPP::InvalidArgument(encryptor_.AlgorithmName() + ": message length of " +
                                      std::to_string(size_) + " exceeds the maximum of " +
                                      std::to_string(limit) + " for this public key");
    }
  }

  const std::unique_ptr<Generator> generator_ = MakeStrongGenerator();
  const Scheme::Encryptor encryptor_;
  const Filter filter_;
  std::uint64_t size_ = 0;
};

class RSADecryptSource : public DecryptSource {
 public:
  RSADecryptSource(const PrivateKey& key, const FacePtr<Io::Source>& inner)
      : DecryptSource(inner),
        decryptor_(key),
        filter_(decryptor_.CreateDecryptionFilter(*generator_, NewChainEnd())) {}

 private:
  void Put(const Binary& data, bool ends_message) override {
    // The filter would keep all that comes, for as long as it comes.
    size_ += data.size();
    if (size_ > decryptor_.FixedCiphertextLength()) {
      throw CryptoPP::InvalidCiphertext(decryptor_.AlgorithmName() + ": invalid ciphertext");
    }
    PutIntoFilter(*filter_, data, ends_message);
  }

  const std::unique_ptr<Generator> generator_ = MakeStrongGenerator();
  const Decryptor decryptor_;
  const Filter filter_;
  std::uint64_t size_ = 0;
};

}  // namespace

FacePtr<Io::FilteringSink> MakeEncryptSink(const PublicKey& key, const FacePtr<Io::Sink>& target) {
  return Make<RSAEncryptSink>(key, target);
}

FacePtr<Io::FilteringSource> MakeDecryptSource(const PrivateKey& key,
                                               const FacePtr<Io::Source>& inner) {
  return Make<RSADecryptSource>(key, inner);
}

}  // namespace Encryption::Rsa
