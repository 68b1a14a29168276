/*
 * Supplies random bytes as endless sources, each read giving one block of a fixed size. Two
 * factories differ in the generator they put behind the same source class: one uses Crypto++'s
 * random pools and accepts a seed, the other uses the X9.17 generator and refuses one. The
 * functions that make the strong generator and draw bytes from it are also open to the rest of the
 * library, without a lock or translated exceptions.
 */
#include "random_sources.h"

#include <cryptopp/des.h>
#include <cryptopp/osrng.h>

#include <utility>

#include "factories.h"
#include "library_call.h"
#include "zv/encryption/random.h"
#include "zv/runtime/critical_section.h"
#include "zv/runtime/factory.h"

namespace Encryption {
namespace {

constexpr char kTag[] = "random";

class RandomSourceImpl : public Faces<Io::Source> {
 public:
  RandomSourceImpl(std::uint32_t block_size, std::unique_ptr<Generator> generator)
      : block_size_(block_size), generator_(std::move(generator)) {}

  // The source never ends, so a reader has to decide for itself when to stop. With a block size of
  // 0, it gets empty blocks forever.
  bool IsEnd() override { return false; }

  Binary Read() override {
    // Drawing changes the generator, so two threads reading at once must take turns.
    const std::lock_guard lock(mutex_);
    return CallLibrary(kTag, [&] { return DrawBytes(*generator_, block_size_); });
  }

 private:
  CriticalSection mutex_;  // Guards the generator's state.
  const std::uint32_t block_size_;
  const std::unique_ptr<Generator> generator_;
};

// Takes a function instead of a finished generator, so that making and seeding it happens inside
// the guarded call and a failure there comes out as an Error.
template <class MakeGenerator>
FacePtr<Io::Source> MakeSource(std::uint32_t block_size, const MakeGenerator& make_generator) {
  return CreateWithLibrary("encrypt-random-create", kTag,
                           [&] { return Make<RandomSourceImpl>(block_size, make_generator()); });
}

class RandomFactoryImpl : public Object::TableFactory<RandomFactory> {
 public:
  RandomFactoryImpl() { OfferSelf<RandomFactory>(kRandomClassId); }

  FacePtr<Io::Source> CreateSeeded(const Binary& seed, std::uint32_t block_size) override {
    return CreateWithLibrary("encrypt-randomfact-get", kTag, [&] {
      // Unlike the self-seeding pool in Create, a RandomPool starts without entropy, so the seed
      // goes in before the source can draw its first block.
      auto pool = std::make_unique<CryptoPP::RandomPool>();
      pool->IncorporateEntropy(seed.data(), seed.size());
      return Make<RandomSourceImpl>(block_size, std::move(pool));
    });
  }

  FacePtr<Io::Source> Create(std::uint32_t block_size) override {
    return MakeSource(block_size,
                      [] { return std::make_unique<CryptoPP::AutoSeededRandomPool>(); });
  }
};

class StrongRandomFactoryImpl : public Object::TableFactory<RandomFactory> {
 public:
  StrongRandomFactoryImpl() { OfferSelf<RandomFactory>(kStrongRandomClassId); }

  // Refuses whatever the seed is, even an empty one. Callers that may hold this factory must be
  // ready for the Error.
  FacePtr<Io::Source> CreateSeeded(const Binary& /*seed*/, std::uint32_t /*block_size*/) override {
    throw Error::WithInternalLayer("RNG_SEED_NOT_SUPP", kTag);
  }

  FacePtr<Io::Source> Create(std::uint32_t block_size) override {
    return MakeSource(block_size, MakeStrongGenerator);
  }
};

}  // namespace

std::unique_ptr<Generator> MakeStrongGenerator() {
  return std::make_unique<CryptoPP::AutoSeededX917RNG<CryptoPP::DES_EDE3>>();
}

Binary DrawBytes(Generator& generator, std::size_t count) {
  Binary bytes;
  // A count of 0 leaves the generator untouched and returns an empty Binary. The caller must keep
  // other threads off the generator meanwhile.
  if (count != 0) generator.GenerateBlock(bytes.CtorPrepareWriting(count), count);
  return bytes;
}

FacePtr<BaseFace> MakeRandomFactory() { return Object::MakeFactory<RandomFactoryImpl>(); }

FacePtr<BaseFace> MakeStrongRandomFactory() {
  return Object::MakeFactory<StrongRandomFactoryImpl>();
}

}  // namespace Encryption
