#pragma once

// The hash classes that turn Crypto++'s PKCS #1 v1.5 scheme into the five signature types.

#include <cryptopp/md5.h>
#include <cryptopp/pkcspad.h>
#include <cryptopp/sha.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

namespace Encryption {

/// The SHA-1 digest followed by the MD5 digest.
class ConcatenedHash : public CryptoPP::HashTransformation {
 public:
  static constexpr unsigned kSha1Size = CryptoPP::SHA1::DIGESTSIZE;
  static constexpr unsigned DIGESTSIZE = kSha1Size + CryptoPP::Weak::MD5::DIGESTSIZE;
  static const char* StaticAlgorithmName() { return "SHA-1+MD5"; }

  unsigned DigestSize() const override { return DIGESTSIZE; }

  void Update(const std::uint8_t* bytes, std::size_t size) override {
    sha1_.Update(bytes, size);
    md5_.Update(bytes, size);
  }

  void TruncatedFinal(std::uint8_t* digest, std::size_t size) override {
    ThrowIfInvalidTruncatedSize(size);
    const std::size_t first = std::min<std::size_t>(size, kSha1Size);
    sha1_.TruncatedFinal(digest, first);
    md5_.TruncatedFinal(digest + first, size - first);
  }

 private:
  CryptoPP::SHA1 sha1_;
  CryptoPP::Weak::MD5 md5_;
};

/// Stands in for `Digest` when the digest is ready: the last update is the digest.
template <class Digest>
class DummyHash : public CryptoPP::HashTransformation {
 public:
  static constexpr unsigned DIGESTSIZE = Digest::DIGESTSIZE;
  static const char* StaticAlgorithmName() { return Digest::StaticAlgorithmName(); }

  unsigned DigestSize() const override { return DIGESTSIZE; }

  void Update(const std::uint8_t* bytes, std::size_t size) override {
    digest_ = {};
    std::copy_n(bytes, std::min(size, digest_.size()), digest_.begin());
  }

  void TruncatedFinal(std::uint8_t* digest, std::size_t size) override {
    ThrowIfInvalidTruncatedSize(size);
    std::copy_n(digest_.begin(), size, digest);
  }

 private:
  std::array<std::uint8_t, DIGESTSIZE> digest_{};
};

/// `Digest`, signed without a DigestInfo.
template <class Digest>
class NoDecoration : public Digest {};

}  // namespace Encryption

// The scheme asks this template for the bytes that it puts before a digest.

template <class Digest>
class CryptoPP::PKCS_DigestDecoration<Encryption::NoDecoration<Digest>> {
 public:
  static constexpr std::uint8_t decoration[1] = {};
  static constexpr unsigned length = 0;
};

template <class Digest>
class CryptoPP::PKCS_DigestDecoration<Encryption::DummyHash<Digest>>
    : public PKCS_DigestDecoration<Digest> {};
