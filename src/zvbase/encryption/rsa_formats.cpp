#include "rsa_formats.h"

#include <cryptopp/filters.h>
#include <cryptopp/nbtheory.h>

#include <algorithm>
#include <optional>
#include <utility>

#include "cipher_streams.h"
#include "zv/io/memory.h"
#include "zv/runtime/properties.h"

namespace Encryption::Rsa {
namespace {

using CryptoPP::Integer;

constexpr wchar_t kKeyType[] = L"_ATTR_KEY_TYPE";
constexpr wchar_t kExportType[] = L"_ATTR_KEY_EXPORT_TYPE";
constexpr wchar_t kModulus[] = L"ATTR_MODULUS";
constexpr wchar_t kPublicExponent[] = L"ATTR_PUBLIC_EXPONENT";
constexpr wchar_t kPrime1[] = L"ATTR_PRIME_1";
constexpr wchar_t kPrime2[] = L"ATTR_PRIME_2";
constexpr wchar_t kPrivateExponent[] = L"ATTR_PRIVATE_EXPONENT";
constexpr wchar_t kExponent1[] = L"ATTR_EXPONENT_1";
constexpr wchar_t kExponent2[] = L"ATTR_EXPONENT_2";
constexpr wchar_t kCoefficient[] = L"ATTR_COEFFICIENT";

/// What every set has under `kExportType`. Nothing reads it.
constexpr std::uint32_t kAttributeSetMark = 101;

/// A bag whose binaries are unsigned big-endian numbers.
class AttributeSet : public MemoryProperties {
 public:
  explicit AttributeSet(const Binary& exported) { Import(exported); }
  /// Begins a set of that kind with the key's public part.
  AttributeSet(Key::Kind kind, const PublicKey& key) {
    SetNumber(kKeyType, static_cast<std::uint32_t>(kind));
    SetNumber(kExportType, kAttributeSetMark);
    SetInteger(kModulus, key.GetModulus());
    SetInteger(kPublicExponent, key.GetPublicExponent());
  }

  Integer GetInteger(const wchar_t* name) const {
    const Binary bytes = GetBinary(name);
    return bytes.empty() ? Integer::Zero() : Integer(bytes.data(), bytes.size());
  }

  void SetInteger(const wchar_t* name, const Integer& number) {
    Binary bytes;
    const std::size_t size = number.MinEncodedSize();
    number.Encode(bytes.CtorPrepareWriting(size), size);
    SetBinary(name, bytes);
  }
};

/// Skips the optional attributes of PKCS #8. Crypto++ would copy them by recursion, as deep as the
/// data cares to nest.
class KeyWithoutAttributes : public PrivateKey {
  void BERDecodeOptionalAttributes(CryptoPP::BufferedTransformation& input) override {
    constexpr std::uint8_t kEndOfContents = 0;
    std::size_t open_elements = 0;
    do {
      std::uint8_t tag = 0;
      std::size_t length = 0;
      if (!input.Get(tag)) CryptoPP::BERDecodeError();
      const bool has_length = CryptoPP::BERLengthDecode(input, length);
      if (!has_length) {
        ++open_elements;
      } else if (input.Skip(length) != length) {
        CryptoPP::BERDecodeError();
      } else if (tag == kEndOfContents && open_elements > 0) {
        --open_elements;
      }
    } while (open_elements > 0);
  }
};

template <class RsaKey>
Binary EncodeDer(const RsaKey& key) {
  const auto memory = Io::Memory::Sink::Create();
  InfraSink output(memory);
  key.DEREncode(output);
  return memory->GetData();
}

void CheckSize(const PublicKey& key) {
  const unsigned bits = key.GetModulus().BitCount();
  if (bits > kMaxBits) throw Error::WithInternalLayer("rsa-restrict-privkey(%d)", kTag, bits);
}

template <class RsaKey>
RsaKey DecodeBer(const Binary& data) {
  CryptoPP::StringStore input(data.data(), data.size());
  RsaKey key;
  key.BERDecode(input);
  // Whatever follows the key would be dropped, and two different inputs would give one key.
  if (input.AnyRetrievable()) CryptoPP::BERDecodeError();
  CheckSize(key);
  return key;
}

/// Looks for a square root of 1 other than 1 and -1 among the powers that ed - 1 leads through.
/// Crypto++'s own search tries the bases 2, 3, 4 and so on without limit: it never ends for a prime
/// modulus, and takes many seconds for one that was made to defeat all the small bases.
std::optional<Integer> FindFactor(const Integer& n, const Integer& e, const Integer& d) {
  // For a real key, each base succeeds at least half of the time.
  constexpr int kAttempts = 64;

  Integer odd_part = e * d - 1;
  if (n < 3 || n.IsEven() || odd_part.IsOdd() || odd_part.IsZero()) return std::nullopt;
  unsigned twos = 0;
  for (; odd_part.IsEven(); odd_part >>= 1) ++twos;

  Integer base = 2;
  for (int attempt = 1; attempt <= kAttempts; base = (base.Squared() + attempt++) % n) {
    if (!CryptoPP::RelativelyPrime(base, n)) continue;
    Integer root = 1;
    Integer power = a_exp_b_mod_c(base, odd_part, n);
    for (unsigned squarings = 0; power != 1; ++squarings) {
      if (squarings == twos) return std::nullopt;  // The exponents do not belong to the modulus.
      root = std::exchange(power, power.Squared() % n);
    }
    if (root != 1 && root != n - 1) return CryptoPP::GCD(root - 1, n);
  }
  return std::nullopt;
}

PrivateKey RecoverPrimes(const Integer& n, const Integer& e, const Integer& d) {
  // The search takes time by the exponents' length, and exponents above the modulus are not valid.
  if (std::max(e.BitCount(), d.BitCount()) > kMaxBits) {
    throw Error::WithInternalLayer("encrypt-rsa-create-valid", kTag);
  }
  const std::optional<Integer> p = FindFactor(n, e, d);
  if (!p) {
    throw CryptoPP::InvalidArgument("InvertibleRSAFunction: input is not a valid RSA private key");
  }
  const Integer q = n / *p;
  PrivateKey key;
  key.Initialize(n, e, d, *p, q, d % (*p - 1), d % (q - 1), q.InverseMod(*p));
  return key;
}

PublicKey DecodePublicAttributes(const AttributeSet& set) {
  PublicKey key;
  key.SetModulus(set.GetInteger(kModulus));
  key.SetPublicExponent(set.GetInteger(kPublicExponent));
  CheckSize(key);
  return key;
}

PrivateKey DecodeFullAttributes(const AttributeSet& set) {
  const Integer n = set.GetInteger(kModulus);
  if (n.BitCount() > kMaxBits) throw Error::WithInternalLayer("encrypt-rsa-create-toolong", kTag);
  const Integer e = set.GetInteger(kPublicExponent);
  const Integer d = set.GetInteger(kPrivateExponent);

  const auto is_absent = [&](const wchar_t* name) {
    return set.GetType(name) == Value::Type::kEmpty;
  };
  const wchar_t* const derived[] = {kPrime1, kPrime2, kExponent1, kExponent2, kCoefficient};
  if (std::ranges::all_of(derived, is_absent)) return RecoverPrimes(n, e, d);

  const Integer p = set.GetInteger(kPrime1);
  const Integer q = set.GetInteger(kPrime2);
  const Integer dp = set.GetInteger(kExponent1);
  const Integer dq = set.GetInteger(kExponent2);
  PrivateKey key;
  key.Initialize(n, e, d, p, q, dp, dq, set.GetInteger(kCoefficient));
  return key;
}

}  // namespace

Binary EncodePublicAttributes(const PublicKey& key) {
  return AttributeSet(Key::Kind::kPublic, key).Export();
}

Binary EncodeFullAttributes(const PrivateKey& key) {
  AttributeSet set(Key::Kind::kPrivate, key);
  set.SetInteger(kPrime1, key.GetPrime1());
  set.SetInteger(kPrime2, key.GetPrime2());
  set.SetInteger(kPrivateExponent, key.GetPrivateExponent());
  set.SetInteger(kExponent1, key.GetModPrime1PrivateExponent());
  set.SetInteger(kExponent2, key.GetModPrime2PrivateExponent());
  set.SetInteger(kCoefficient, key.GetMultiplicativeInverseOfPrime2ModPrime1());
  return set.Export();
}

Binary EncodeX509(const PublicKey& key) { return EncodeDer(key); }

Binary EncodePkcs8(const PrivateKey& key) { return EncodeDer(key); }

std::variant<PublicKey, PrivateKey> Decode(ExportType type, const Binary& data) {
  if (type == ExportType::kRsaX509) return DecodeBer<PublicKey>(data);
  if (type == ExportType::kRsaPkcs8) return PrivateKey(DecodeBer<KeyWithoutAttributes>(data));
  if (type != ExportType::kRsaAttributes && type != ExportType::kRsaPublicAttributes) {
    throw Error::WithInternalLayer("encrypt-rsa-create-unsupptype", kTag);
  }

  const AttributeSet set(data);
  const Key::Kind kind{set.GetNumber(kKeyType)};
  if (kind != Key::Kind::kPublic && kind != Key::Kind::kPrivate) {
    throw Error::WithInternalLayer("encrypt-rsa-create-badcontent", kTag);
  }
  if (kind == Key::Kind::kPrivate && type == ExportType::kRsaAttributes) {
    return DecodeFullAttributes(set);
  }
  return DecodePublicAttributes(set);
}

}  // namespace Encryption::Rsa
