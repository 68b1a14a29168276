/*
 * Tests how RSA keys are generated, imported and exported in four formats: attribute sets with all
 * numbers or only the public ones, PKCS #8 and X.509. Many tests build an input from hex numbers
 * through the helpers at the top, import it, and compare an export or the exact failure text.
 * Openssl judges generated keys and supplies foreign ones. A large part deals with bad input:
 * wrong numbers, damaged bytes, and private keys without primes, for which the import has to
 * search the primes itself.
 */
#include <map>
#include <vector>

#include "fixtures.h"
#include "zv/runtime/properties.h"

namespace test {
namespace {

using namespace Encryption;

constexpr ExportType kAttributes{0x200200};
constexpr ExportType kPublicAttributes{0x200201};
constexpr ExportType kPkcs8{0x200300};
constexpr ExportType kX509{0x200400};

constexpr char kNotValid[] = "rsa: encrypt-rsa-create-valid";
constexpr char kNoPrimes[] =
    "rsa: encrypt-cryptopp(InvertibleRSAFunction: input is not a valid RSA private key)";

using Numbers = std::map<BaseString, Binary>;

// Builds the bytes of an attribute set as an import takes it. The tests pass kind 1 with public
// numbers and 2 with private ones; 3 is refused as bad content. The numbers go in unchecked, so
// that wrong ones can be tested too.
Binary AttributeSet(std::uint32_t kind, const Numbers& numbers) {
  MemoryProperties set;
  set.SetNumber(L"_ATTR_KEY_TYPE", kind);
  set.SetNumber(L"_ATTR_KEY_EXPORT_TYPE", 101);
  for (const auto& [name, number] : numbers) set.SetBinary(name, number);
  return set.Export();
}

Numbers PublicNumbers(const Binary& n, const Binary& e) {
  return {{L"ATTR_MODULUS", n}, {L"ATTR_PUBLIC_EXPONENT", e}};
}

// Leaves out the primes, their exponents and the coefficient, so that an import has to find the
// primes from `n`, `e` and `d`.
Binary SetWithoutPrimes(const Binary& n, const Binary& e, const Binary& d) {
  Numbers numbers = PublicNumbers(n, e);
  numbers[L"ATTR_PRIVATE_EXPONENT"] = d;
  return AttributeSet(2, numbers);
}

/// The textbook key 61 * 53 with e = 17, in which `name` is replaced by `number`.
Numbers TextbookNumbers(const wchar_t* name = nullptr, const Binary& number = {}) {
  // The numbers fit together: n = 3233 and d = 413, as 17 * 413 = 7021 leaves 1 modulo 780, the
  // least common multiple of 60 and 52. The two exponents are 413 modulo 60 and modulo 52, so 53
  // and 49. The coefficient 38 is the inverse of 53 modulo 61, as 53 * 38 = 2014 = 33 * 61 + 1.
  Numbers numbers = {{L"ATTR_MODULUS", Hex("0ca1")},  {L"ATTR_PUBLIC_EXPONENT", Hex("11")},
                     {L"ATTR_PRIME_1", Hex("3d")},    {L"ATTR_PRIVATE_EXPONENT", Hex("019d")},
                     {L"ATTR_PRIME_2", Hex("35")},    {L"ATTR_EXPONENT_1", Hex("35")},
                     {L"ATTR_EXPONENT_2", Hex("31")}, {L"ATTR_COEFFICIENT", Hex("26")}};
  if (name) numbers[name] = number;
  return numbers;
}

/// The same key as PKCS #8, without the outer sequence.
constexpr char kTextbookPkcs8Fields[] =
    "020100 300d06092a864886f70d0101010500 041f 301d 020100"
    "02020ca1 020111 0202019d 02013d 020135 020135 020131 020126";

// Reads a number back through the attribute export, which holds the private numbers only for a
// private key.
Binary NumberOf(const FacePtr<Key>& key, const wchar_t* name) {
  MemoryProperties set;
  set.Import(Export(key, kAttributes));
  return set.GetBinary(name);
}

Binary Repeated(const char* digits, int count) {
  const Binary unit = Hex(digits);
  Binary all;
  for (int i = 0; i < count; ++i) all += unit;
  return all;
}

TEST(RsaKey, TheFactoryDescribesRsa) {
  const auto factory = Object::CreateObject<KeyFactory>(L"CID_Encryption::RSA");
  EXPECT_EQ(factory->GetName(), L"RSA");
  EXPECT_EQ(factory->GetKind(), KeyFactory::Kind{1});
  EXPECT_EQ(factory->GetKeySizes(0), (std::vector<std::uint32_t>{2048, 1536, 1024, 768, 512}));
  EXPECT_EQ(factory->GetMaxKeySize(0), 2048U);
  EXPECT_EQ(factory->GetExportTypes(),
            (std::vector{kAttributes, kPublicAttributes, kPkcs8, kX509}));
  std::vector<SignatureType> types;
  // The comparison below counts the order too, so type 2 has to come first.
  for (const std::uint32_t type : {2, 3, 0, 1, 4}) types.push_back(SignatureType{type});
  EXPECT_EQ(factory->GetSignatureTypes(), types);
}

TEST(RsaKey, OpensslAcceptsAGeneratedPair) {
  const TempFolder folder;
  // 513 bits leave a single bit in the first byte of the modulus, and 2048 is the largest size
  // that the factory makes.
  for (const std::uint32_t bits : {513, 2048}) {
    const auto [public_key, private_key] = GenerateRsaPair(bits, 9);
    EXPECT_EQ(public_key->GetKind(), Key::Kind{1});
    EXPECT_EQ(private_key->GetKind(), Key::Kind{2});
    for (const auto& key : {public_key, private_key}) {
      EXPECT_EQ(key->GetSize(), bits);
      EXPECT_EQ(key->GetUsage(), 9U);
      EXPECT_EQ(key->GetClassId(), L"CID_Encryption::RSA");
      EXPECT_EQ(NumberOf(key, L"ATTR_PUBLIC_EXPONENT"), Hex("11"));
    }
    folder.Write(L"ours.der", Export(private_key, kPkcs8));
    folder.RunShell(
        "openssl pkey -inform DER -in ours.der -check -noout >verdict"
        " && openssl pkey -inform DER -in ours.der -pubout -outform DER -out public.der");
    EXPECT_EQ(Text(folder.Read(L"verdict")), "Key is valid\n");
    // Openssl derives this file from our private key, so equal bytes show that the two keys belong
    // together and that the encoding is the same.
    EXPECT_EQ(Export(public_key, kX509), folder.Read(L"public.der"));
    EXPECT_EQ(Import(kX509, Export(public_key, kX509))->GetSize(), bits);
  }
}

TEST(RsaKey, OpensslKeysComeBackUnchangedThroughEveryFormat) {
  const TempFolder folder;
  const auto [public_key, private_key] = ImportOpensslPair(folder, 1024);
  const Binary full_set = Export(private_key, kAttributes);
  EXPECT_EQ(Export(Import(kAttributes, full_set), kPkcs8), folder.Read(L"private.der"));

  // Five ways to the same public key. A private key can export its public attributes alone, and an
  // import of public attributes takes a full private set and makes a public key of it.
  const FacePtr<Key> public_keys[] = {
      public_key,
      Import(kAttributes, Export(public_key, kAttributes)),
      Import(kPublicAttributes, Export(public_key, kPublicAttributes)),
      Import(kAttributes, Export(private_key, kPublicAttributes)),
      Import(kPublicAttributes, full_set),
  };
  for (const auto& key : public_keys) {
    EXPECT_EQ(key->GetSize(), 1024U);
    EXPECT_EQ(Export(key, kX509), folder.Read(L"public.der"));
  }

  // The search may find the primes in either order, so the recovered key is tried out instead of
  // compared with the original.
  const auto recovered = Import(kAttributes,
                                SetWithoutPrimes(NumberOf(private_key, L"ATTR_MODULUS"),
                                                 NumberOf(private_key, L"ATTR_PUBLIC_EXPONENT"),
                                                 NumberOf(private_key, L"ATTR_PRIVATE_EXPONENT")),
                                5);
  EXPECT_EQ(recovered->GetUsage(), 5U);
  EXPECT_EQ(Decrypt(recovered, Encrypt(public_key, Bytes("secret"))), Bytes("secret"));
}

TEST(RsaKey, NothingMayFollowADerKey) {
  const TempFolder folder;
  MakeOpensslKey(folder, 512);
  const struct {
    ExportType type;
    Binary der;
  } keys[] = {{kX509, folder.Read(L"public.der")}, {kPkcs8, folder.Read(L"private.der")}};
  for (const auto& key : keys) {
    // The unchanged key must pass first, or the failures below would prove nothing.
    EXPECT_EQ(Export(Import(key.type, key.der), key.type), key.der);
    // A zero byte, an end of contents, noise, and the key once more.
    for (const Binary& tail : {Hex("00"), Hex("0000"), Noise(5), key.der}) {
      EXPECT_EQ(FailureOf([&] { Import(key.type, key.der + tail); }),
                "rsa: encrypt-cryptopp(BER decode error)")
          << tail.size();
    }
  }
}

TEST(RsaKey, AttributesNameTheNumbersOfPkcs8) {
  // The length 33 is 51 bytes: 3 for the version, 15 for the algorithm and 33 for the octet string
  // that holds the key.
  const auto key = Import(kPkcs8, Hex("3033") + Hex(kTextbookPkcs8Fields));
  EXPECT_EQ(key->GetSize(), 12U);
  EXPECT_EQ(Export(key, kAttributes), AttributeSet(2, TextbookNumbers()));
  EXPECT_EQ(Export(key, kPublicAttributes), AttributeSet(1, PublicNumbers(Hex("0ca1"), Hex("11"))));

  // Leading zeros are no part of a number: 0000ff01 comes back as ff01.
  const Binary padded = AttributeSet(1, PublicNumbers(Hex("0000ff01"), Hex("0003")));
  EXPECT_EQ(Export(Import(kAttributes, padded), kAttributes),
            AttributeSet(1, PublicNumbers(Hex("ff01"), Hex("03"))));
}

TEST(RsaKey, RefusesWhatItCannotMakeOrWrite) {
  const TempFolder folder;
  MakeOpensslKey(folder, 2056);
  const RsaPair pair = GenerateRsaPair(512);
  // 4096 bits, twice the largest size. As the modulus of a private set it fails as too long, in a
  // public set with the restriction that names its size.
  const Binary huge = Repeated("ff", 512);
  Numbers incomplete = TextbookNumbers();
  incomplete.erase(L"ATTR_EXPONENT_2");
  // Sizes just above the limit fail: 2049 bits when generated, 2056 when imported. The private DER
  // read as X.509 reports the decoding error, though its 2056 bits are too many as well.
  const std::pair<std::function<void()>, const char*> cases[] = {
      {[] { GenerateRsaPair(2049); }, "rsa: encrypt-rsa-generate-toolong"},
      {[] { GenerateRsaPair(15); },
       "rsa: encrypt-cryptopp(InvertibleRSAFunction: specified modulus size is too small)"},
      {[&] { Export(pair.public_key, kPkcs8); }, "rsa: encrypt-rsa-pub-notsuppexp"},
      {[&] { Export(pair.private_key, kX509); }, "rsa: encrypt-rsa-priv-notsuppexp"},
      {[] { Import(ExportType{0x200202}, {}); }, "rsa: encrypt-rsa-create-unsupptype"},
      {[] { Import(kAttributes, AttributeSet(3, TextbookNumbers())); },
       "rsa: encrypt-rsa-create-badcontent"},
      {[&] { Import(kAttributes, AttributeSet(2, incomplete)); },
       "props: prop-not-found(ATTR_EXPONENT_2)"},
      {[&] { Import(kAttributes, SetWithoutPrimes(huge, Hex("03"), Hex("03"))); },
       "rsa: encrypt-rsa-create-toolong"},
      {[&] { Import(kAttributes, AttributeSet(1, PublicNumbers(huge, Hex("03")))); },
       "rsa: rsa-restrict-privkey(4096)"},
      {[&] { Import(kX509, folder.Read(L"public.der")); }, "rsa: rsa-restrict-privkey(2056)"},
      {[&] { Import(kPkcs8, folder.Read(L"private.der")); }, "rsa: rsa-restrict-privkey(2056)"},
      {[&] { Import(kX509, folder.Read(L"private.der")); },
       "rsa: encrypt-cryptopp(BER decode error)"},
  };
  for (const auto& [action, failure] : cases) EXPECT_EQ(FailureOf(action), failure);
}

TEST(RsaKey, EveryWrongNumberIsNoticed) {
  const Binary huge = Repeated("ff", 1 << 18);
  // Replaces one number at a time and leaves the other seven right, so each of the eight has to be
  // checked. None of the wrong values equals the right one.
  for (const auto& [name, right] : TextbookNumbers()) {
    for (const Binary& wrong : {Binary(), Hex("01"), Hex("02"), Hex("07"), huge}) {
      const Binary set = AttributeSet(2, TextbookNumbers(name.c_str(), wrong));
      // Only the oversized modulus is refused for its length; any other number of 2^18 bytes fails
      // as invalid.
      const bool too_long = name == L"ATTR_MODULUS" && wrong == huge;
      EXPECT_EQ(FailureOf([&] { Import(kAttributes, set); }),
                too_long ? "rsa: encrypt-rsa-create-toolong" : kNotValid)
          << name;
    }
  }
  // A public key has less to check: here empty numbers, an even modulus, the exponent 1, and an
  // exponent far longer than the modulus.
  for (const Numbers& numbers :
       {PublicNumbers({}, {}), PublicNumbers(Hex("0ca2"), Hex("11")),
        PublicNumbers(Hex("0ca1"), Hex("01")), PublicNumbers(Hex("0ca1"), huge)}) {
    EXPECT_EQ(FailureOf([&] { Import(kAttributes, AttributeSet(1, numbers)); }), kNotValid);
  }
}

TEST(RsaKey, TheSearchForPrimesAlwaysEnds) {
  const Binary n = Hex("0ca1");
  const Binary huge = Repeated("ff", 1 << 20);
  // With p = 2^127 - 1: p - 2 is its own inverse modulo p - 1, and p(p - 1) - 1 modulo p(p - 1).
  const Binary p = Hex("7fffffffffffffffffffffffffffffff");
  // With e = d = p - 2, e * d leaves 1 modulo p - 1, so the numbers look like a good pair. But
  // modulo a prime, 1 has no square roots except 1 and -1, so no base ever reveals a factor, and a
  // search that went on until one did would never end.
  const Binary for_p = Hex("7ffffffffffffffffffffffffffffffd");
  // This is p * p, modulo which 1 also has no square roots except 1 and -1.
  const Binary square = Hex("3fffffffffffffffffffffffffffffff00000000000000000000000000000001");
  const Binary for_square = Hex("3ffffffffffffffffffffffffffffffe80000000000000000000000000000001");
  // The first case is a good key and expects no failure; the second has d = 415 instead of 413.
  // With e = d = 1, e * d - 1 is zero and says nothing about n. For 3 * 5 * 7, 5 * 5 = 25 leaves 1
  // modulo 12, the least common multiple of 2, 4 and 6, so n does split, but into a pair such as 3
  // and 35, which the check of the finished key has to refuse.
  const std::pair<Binary, const char*> cases[] = {
      {SetWithoutPrimes(n, Hex("11"), Hex("019d")), ""},
      {SetWithoutPrimes(n, Hex("11"), Hex("019f")), kNoPrimes},
      {SetWithoutPrimes(n, Hex("01"), Hex("01")), kNoPrimes},
      {SetWithoutPrimes(n, {}, {}), kNoPrimes},
      {SetWithoutPrimes(n, Hex("10"), Hex("019d")), kNoPrimes},
      {SetWithoutPrimes({}, Hex("03"), Hex("03")), kNoPrimes},
      {SetWithoutPrimes(Hex("01"), Hex("03"), Hex("03")), kNoPrimes},
      {SetWithoutPrimes(p, for_p, for_p), kNoPrimes},
      {SetWithoutPrimes(square, for_p, for_p), kNoPrimes},
      {SetWithoutPrimes(square, for_square, for_square), kNoPrimes},
      // 3 * 5 * 7, of which only two factors are found.
      {SetWithoutPrimes(Hex("69"), Hex("05"), Hex("05")), kNotValid},
      {SetWithoutPrimes(Repeated("ff", 256), huge, huge), kNotValid},
  };
  for (const auto& wish : cases) {
    EXPECT_EQ(FailureOf([&] { Import(kAttributes, wish.first); }), wish.second) << &wish - cases;
  }
}

// The usual search raises a base to the odd part of e * d - 1 and finds a factor when the two
// primes disagree about the result. Both primes leave 3 modulo 4, so that power is 1 for each
// prime of which the base is a square, and -1 otherwise. By quadratic reciprocity, a base up to
// 1447 is a square for both or for neither, so such bases reveal nothing and the search has to go
// on to others.
TEST(RsaKey, TheShortSearchFindsPrimesThatNoSmallBaseReveals) {
  // 65539 times a prime that leaves the same remainders by 4 and by each prime up to 1447.
  const Binary n =
      Hex("0f7a724770df451189c2677f1bad624c39f8c02c9626697edc4bb77a1a9dfd757ba72e7642588fc4952381b5"
          "1e9ff56434029703b35b2f59b1ce128ef70726ab7ffbb57c8487e5e8b0d95952664384d5fb7a3ed4d65cf8f8"
          "2b4028fb17da4c8cbc8ebb1aa01c0875a391a83b5c7d94a1798ef2a3a6727106f6ff76281a0c0b67f24d69cd"
          "85d7a0d2353330a9d728d1a6a45fa320021228718d3f7ce968404bf5db180b470fc90bec1a7175dbeea4e311"
          "a63bde4902b30cbd107190f8cb452f760d893dfdb256a9be357f6b36265a9f45a7ce67bbe2fc1f475a70e287"
          "aa5e2dc1a6aee71f6b8108b58ffd757024ff258bab49ac9943557b97d2031dc0ce49");
  const Binary d =
      Hex("270edbf7f4028b5260dbb9d7f1dd6e79dd2bc499da5ee8203c4049f9fe52ab4db984d47b60a18d96363ec0ad"
          "737e8a3803047e6e0bf0094b887d536d70a606ed8ca8e469aab1ba6473e2ff775f1b187d9ffe8cebf7e9c8be"
          "fa2bfe7dfd8daa4ce659784e749582f7b4cf4eeeb3170fd3c536406c39ce544d1ce0ebb9dd70fc371f7f78c4"
          "ac9931dcab929285cd70ccfc73ba42c178053a467cd0fd197984a451c8b8755e7c6a8098b278d747368c2a1f"
          "55e66ed37216d2e7db83309c03bd4f241a10690a2d9a51837a1457aa3194136fdd2469561fe193465bb58680"
          "3f056ad1b0538eed359374ecfa97cd1e849b86edf50edad2da3bd7250d6ab211");
  const auto key = Import(kAttributes, SetWithoutPrimes(n, Hex("010001"), d));
  // Which of the two counts as the first prime is left open.
  EXPECT_TRUE(NumberOf(key, L"ATTR_PRIME_1") == Hex("010003") ||
              NumberOf(key, L"ATTR_PRIME_2") == Hex("010003"));
}

TEST(RsaKey, Pkcs8AttributesAreSkippedHoweverDeepTheyNest) {
  constexpr int kDepth = 200'000;
  const Binary fields = Hex(kTextbookPkcs8Fields);
  // A length byte of 80 is indefinite and needs an end of contents, 0000, later on. Each nested
  // attribute needs one and the outer sequence another, hence kDepth + 1 below. A parser that
  // called itself for each of the 200,000 levels could run out of stack.
  const Binary opened = Hex("3080") + fields + Repeated("a080", kDepth) + Hex("0500");
  // 3037 announces 55 bytes: the 51 of the fields and 4 of a small attribute. Attributes are not
  // kept, so both inputs export as the plain key.
  for (const Binary& data :
       {Hex("3037") + fields + Hex("a0020500"), opened + Repeated("0000", kDepth + 1)}) {
    EXPECT_EQ(Export(Import(kPkcs8, data), kPkcs8), Hex("3033") + fields);
  }
  // Without the closing marks the data is cut short, and at this depth too that has to be an
  // ordinary error.
  EXPECT_EQ(FailureOf([&] { Import(kPkcs8, opened); }), "rsa: encrypt-cryptopp(BER decode error)");
}

TEST(RsaKey, DamagedExportsFailWithAnError) {
  const RsaPair pair = GenerateRsaPair(256);
  for (const ExportType type : {kX509, kPkcs8, kAttributes}) {
    const Binary whole = Export(type == kX509 ? pair.public_key : pair.private_key, type);
    for (std::uint32_t i = 0; i < whole.size(); ++i) {
      EXPECT_FALSE(ErrorOf([&] { Import(type, whole.Slice(0, i)); }).empty()) << i;
      // Some of these are still keys. Any exception but an `Error` fails the test.
      for (const std::uint8_t byte : {0x00, 0x80, 0x88, 0xFF}) {
        // `whole` has to stay intact while the copy is changed, as each round starts from it.
        Binary damaged = whole;
        damaged.PrepareWriting(whole.size(), true)[i] = byte;
        ErrorOf([&] { Import(type, damaged); });
      }
    }
  }
}

TEST(RsaKey, AKeyTooShortForAnyPaddingFailsInUse) {
  // A modulus of 12 bits gives blocks of 2 bytes, while the padding alone needs 11. The import
  // takes such a key all the same, and it fails only when it is used.
  const auto private_key = Import(kAttributes, AttributeSet(2, TextbookNumbers()));
  const auto public_key = Import(kPublicAttributes, Export(private_key, kAttributes));
  EXPECT_EQ(FailureOf([&] { Encrypt(public_key, {}); }),
            "shared: encrypt-cryptopp(RSA: this key is too short to encrypt any messages)");
  // 2 to the 17th, which decrypts to nothing but the block type.
  EXPECT_EQ(FailureOf([&] { Decrypt(private_key, Hex("06d8")); }),
            "shared: encrypt-cryptopp(RSA/EME-PKCS1-v1_5: invalid ciphertext)");
}

}  // namespace
}  // namespace test
