/*
 * Makes plain digests, HMAC-SHA-1 and the truncated HMAC behind one-time passwords. One sink class
 * serves both the digests and the HMAC, because it works through Crypto++'s common hash interface.
 * The one-time password sink wraps an HMAC sink, passes all data on and changes just the result.
 * Keyed hashes are made in two steps: a MAC factory first, then a sink for each key.
 */
#include <cryptopp/hmac.h>
#include <cryptopp/md2.h>
#include <cryptopp/md4.h>
#include <cryptopp/md5.h>
#include <cryptopp/sha.h>

#include <array>

#include "accumulating_sink.h"
#include "factories.h"
#include "zv/encryption/hash.h"
#include "zv/runtime/create_object.h"
#include "zv/runtime/factory.h"

namespace Encryption {
namespace {

constexpr char kTag[] = "hash";
constexpr Refusals kRefusals = {"encrypt-hash-write", "encrypt-hash-terminate", "encrypt-hash-get",
                                kTag};

class HashImpl : public AccumulatingSink<Hash, Binary, CryptoPP::HashTransformation> {
 public:
  explicit HashImpl(std::unique_ptr<CryptoPP::HashTransformation> algorithm)
      : AccumulatingSink(kRefusals, std::move(algorithm)) {}

 private:
  Binary Finish(CryptoPP::HashTransformation& algorithm) override {
    Binary digest;
    // Final also restarts the algorithm, so a second call would give the digest of an empty
    // message.
    algorithm.Final(digest.CtorPrepareWriting(algorithm.DigestSize()));
    return digest;
  }
};

template <class Algorithm, class... Args>
FacePtr<Hash> MakeHash(Args... args) {
  // The algorithm is constructed inside the guarded call, so its failures become Errors. For HMAC,
  // the arguments point into the caller's key, which Crypto++ processes during construction.
  return CreateWithLibrary("encrypt-hash-create", kTag,
                           [&] { return Make<HashImpl>(std::make_unique<Algorithm>(args...)); });
}

class Hmac_Sha1_FactoryImpl : public Faces<MacFactory> {
 public:
  FacePtr<Hash> Create(const Binary& key) override {
    return MakeHash<CryptoPP::HMAC<CryptoPP::SHA1>>(key.data(), key.size());
  }
};

class HotphImpl : public Faces<Hash> {
 public:
  explicit HotphImpl(FacePtr<Hash> hmac) : hmac_(std::move(hmac)) {}

  void Write(const Binary& data) override { hmac_->Write(data); }
  void Terminate() override { hmac_->Terminate(); }

  /// The dynamic truncation of RFC 4226, section 5.3.
  Binary Get() override {
    const Binary digest = hmac_->Get();
    std::uint8_t last = 0;
    // The low four bits of byte 19 choose the offset: 0x5A gives 10, hence bytes 10 to 13. The
    // highest offset, 15, ends at byte 18, so the copy stays within the 20 bytes.
    digest.CopyTo(&last, 1, CryptoPP::SHA1::DIGESTSIZE - 1);
    std::array<std::uint8_t, 4> value;
    digest.CopyTo(value.data(), value.size(), last & 0x0F);
    // Clears the top bit, so that the big-endian number is the same read as signed or unsigned:
    // 0x9C becomes 0x1C. Reducing it to decimal digits is left to the caller.
    value[0] &= 0x7F;
    return Binary(value);
  }

 private:
  const FacePtr<Hash> hmac_;
};

class Hotp_FactoryImpl : public Faces<MacFactory> {
 public:
  FacePtr<Hash> Create(const Binary& key) override { return Make<HotphImpl>(hmacs_->Create(key)); }

 private:
  // Found by class id, so that id must be creatable before this factory is constructed.
  const FacePtr<MacFactory> hmacs_ = Object::CreateObject<MacFactory>(kHmacSha1ClassId);
};

struct HashFactory : Object::TableFactory<> {
  HashFactory() {
    // The digests need a function to make them, since HashImpl has no default constructor. The two
    // MAC factories do have one and get their key later.
    Offer<HashImpl>(kMd2ClassId, [] { return MakeHash<CryptoPP::Weak::MD2>(); });
    Offer<HashImpl>(kMd4ClassId, [] { return MakeHash<CryptoPP::Weak::MD4>(); });
    Offer<HashImpl>(kMd5ClassId, [] { return MakeHash<CryptoPP::Weak::MD5>(); });
    Offer<HashImpl>(kSha1ClassId, [] { return MakeHash<CryptoPP::SHA1>(); });
    Offer<HashImpl>(kSha256ClassId, [] { return MakeHash<CryptoPP::SHA256>(); });
    Offer<Hmac_Sha1_FactoryImpl>(kHmacSha1ClassId);
    Offer<Hotp_FactoryImpl>(kHotpClassId);
  }
};

}  // namespace

FacePtr<BaseFace> MakeHashFactory() { return Object::MakeFactory<HashFactory>(); }

}  // namespace Encryption
