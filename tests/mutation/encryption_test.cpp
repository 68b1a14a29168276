// Keys, certificates and ciphertexts.

#include "encryption/fixtures.h"
#include "mutator.h"
#include "zv/net/ssl.h"
#include "zv/runtime/properties.h"

namespace test {
namespace {

using namespace Encryption;

// Fixtures are loaded from the mutation folder that BuildFile resolves. A mutation is fixed by the
// valid inputs and its index, so replacing one of these files changes what every index stands for.
Binary Sample(const wchar_t* name) {
  return ReadWholeFile(BuildFile(BaseString(L"mutation\\") + name));
}

FacePtr<Key> SampleKey() { return Import(ExportType::kRsaPkcs8, Sample(L"private_key.der")); }

/// A key that has been accepted must also be safe to use.
void ImportAndUse(ExportType type, const Binary& data) {
  // A key of a kind that cannot sign stops at this cast. The export that follows makes the key
  // give out its numbers before the first operation.
  const auto key = Cast<SignableKey>(Import(type, data), "test");
  Export(key, ExportType::kRsaAttributes);
  if (key->GetKind() == Key::Kind::kPrivate) {
    ResultOf(key->CreateSigner(SignatureType::kSha1), Bytes("message"));
  } else {
    // The signature is noise, so the outcome is ignored; only the absence of a crash counts. Its
    // length is the key size in bits rounded up to bytes: 1024 bits give 128, and 1025 give (1025
    // + 7) / 8 = 129.
    key->VerifyHash(SignatureType::kSha1, Noise(20), Noise((key->GetSize() + 7) / 8));
    Encrypt(key, Bytes("message"));
  }
}

TEST(Mutated, RsaKeys) {
  const Binary full = Export(SampleKey(), ExportType::kRsaAttributes);
  const Binary public_part = Export(SampleKey(), ExportType::kRsaPublicAttributes);
  MemoryProperties without_primes;
  // Without the five values of the Chinese remainder shortcut, the private key has to work from
  // its modulus and exponents. This shorter form is one of the valid inputs, so the import must
  // accept it.
  without_primes.Import(full);
  for (const wchar_t* name : {L"ATTR_PRIME_1", L"ATTR_PRIME_2", L"ATTR_EXPONENT_1",
                              L"ATTR_EXPONENT_2", L"ATTR_COEFFICIENT"}) {
    without_primes.Delete(name);
  }
  const Binary x509 = Export(Import(ExportType::kRsaAttributes, public_part), ExportType::kRsaX509);
  // The second has attributes, and leaves its length open.
  const Binary pkcs8 = Sample(L"private_key.der");
  // Assumes the file begins with 30 82 and two length bytes, which Slice(4) drops in favour of 30
  // 80, a sequence of open length. The tail adds an attributes element, a0 80, that holds the
  // octet string "abc"; the first 0000 closes that element and the second the whole sequence.
  const Binary open_pkcs8 = Hex("3080") + pkcs8.Slice(4) + Hex("a080 0403616263 0000 0000");

  const struct {
    const char* name;
    ExportType type;
    Inputs valid;
  } formats[] = {
      {"RSA attributes", ExportType::kRsaAttributes, {full, without_primes.Export(), public_part}},
      {"RSA public attributes", ExportType::kRsaPublicAttributes, {full, public_part}},
      {"PKCS #8", ExportType::kRsaPkcs8, {pkcs8, open_pkcs8}},
      {"X.509", ExportType::kRsaX509, {x509}},
  };
  for (const auto& format : formats) {
    ExpectSturdy(format.name, format.valid, 1500,
                 [&](const Binary& input) { ImportAndUse(format.type, input); });
  }
}

TEST(Mutated, SecretKeysAndTheirCiphertexts) {
  for (const ExportType type : {ExportType::kAes, ExportType::kBlowfish}) {
    const std::string name = type == ExportType::kAes ? "AES" : "Blowfish";
    // Both lengths are listed as valid, so either cipher must import 7 bytes as well as 32 and
    // then encrypt with them.
    ExpectSturdy(name + " key", {Noise(7), Noise(32)}, 500,
                 [&](const Binary& input) { Encrypt(Import(type, input), Bytes("message")); });

    const auto key = Import(type, Noise(16));
    // An empty vector selects ECB. For CBC the vector is one block long, 16 bytes for AES and 8
    // for Blowfish. The 50-byte message is a multiple of neither, so its last block is partial.
    for (const Binary& vector : {Binary(), Noise(type == ExportType::kAes ? 16 : 8)}) {
      ExpectSturdy(name + (vector.empty() ? " in ECB" : " in CBC"),
                   {Encrypt(key, {}, vector), Encrypt(key, Noise(50), vector)}, 1000,
                   [&](const Binary& input) { Decrypt(key, input, vector, 13); });
    }
  }
}

/// RSA without padding, for the exponent 17 and a modulus of at most 15 bytes.
Binary EncryptBlock(const Binary& block, const Binary& modulus) {
  using Number = unsigned __int128;
  const auto decode = [](const Binary& bytes) {
    // The first byte is the most significant: 01 02 becomes 1 << 8 | 2 = 258.
    Number number = 0;
    for (const std::uint8_t byte : bytes) number = number << 8 | byte;
    return number;
  };
  const Number n = decode(modulus);
  const Number message = decode(block);
  Number power = 1;
  for (int i = 0; i < 17; ++i) {
    Number product = 0;
    // Multiplies by doubling and adding from the top bit, since a direct product would overflow
    // 128 bits. With n below 2^120, 2 * product + power stays below 3 * 2^120. For message 5,
    // power 3 and n 7, the last three bits give 3, 6 and 15 % 7 = 1, which is 5 * 3 mod 7.
    for (int bit = 127; bit >= 0; --bit) product = (2 * product + (message >> bit & 1) * power) % n;
    power = product;
  }
  Binary bytes;
  // Writes as many bytes as the block has, most significant first, so leading zeros are kept. For
  // 15 bytes the first shift is 112 bits.
  for (int i = block.size() - 1; i >= 0; --i) *bytes.Extend(1) = power >> 8 * i;
  return bytes;
}

TEST(Mutated, RsaCiphertexts) {
  // 120 bits make a modulus of 15 bytes, the most that EncryptBlock can compute with. It also
  // relies on the pair having the public exponent 17.
  const auto key = GenerateRsaPair(120).private_key;
  MemoryProperties numbers;
  numbers.Import(Export(key, ExportType::kRsaAttributes));
  const Binary modulus = numbers.GetBinary(L"ATTR_MODULUS");
  // A damaged ciphertext decrypts to noise, so it is the padded block that is damaged.
  const Inputs blocks = {Hex("0002 0102030405060708 00 61626364"),
                         Hex("0002 0102030405060708090a0b0c 00")};
  // Each block fills all 15 bytes: 00 02, nonzero padding, a 00 and the message. The first has 8
  // bytes of padding and "abcd", the second 12 bytes and an empty message.
  ExpectSturdy("RSA ciphertext", blocks, 1000, [&](const Binary& input) {
    // RSA can only carry a number below the modulus. Other inputs, such as those that were cut or
    // lengthened, go to Decrypt as the ciphertext itself.
    const bool is_block = input.size() == modulus.size() && input < modulus;
    Decrypt(key, is_block ? EncryptBlock(input, modulus) : input, {}, 7);
  });
}

TEST(Mutated, SslCertificatesAndKeys) {
  const auto creator = Object::CreateObject<Io::Net::Ssl::SocketFactory::Creator>();
  const Binary certificate = Sample(L"certificate.der");
  const Binary key = Sample(L"private_key.der");
  // Only one half of the pair is damaged at a time, so a refusal comes from that half. Create is
  // reached only by certificates whose subject and serial number could be read.
  ExpectSturdy("SSL certificate", {certificate}, 600, [&](const Binary& input) {
    creator->GetSubject(input);
    creator->GetSerialNumber(input);
    creator->Create(input, key);
  });
  ExpectSturdy("SSL key", {key}, 300,
               [&](const Binary& input) { creator->Create(certificate, input); });
}

}  // namespace
}  // namespace test
