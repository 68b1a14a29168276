/*
 * Holds two key derivation factories against results that come from elsewhere: a Perl script that
 * repeats the MD5 scheme, and published PBKDF2 keys. Each test derives all its keys through one
 * factory, so nothing may carry over from one call to the next. The tests also fix how a bit count
 * that is no multiple of eight is cut, which differs between the two schemes.
 */
#include "zv/encryption/key_derivation.h"

#include "fixtures.h"

namespace test {
namespace {

using namespace Encryption;

TEST(KeyDerivation, TheMd5SchemeAgreesWithPerl) {
  const TempFolder folder;
  folder.Write(L"derive.pl", Bytes(R"(
    use Digest::MD5 'md5';
    my ($salt, $password) = @ARGV;
    my $digest = md5(pack('H*', $salt) . $password);
    $digest = md5($password . $digest) for 1 .. 1000;
    print substr($digest = md5($digest), 11, 1) for 1 .. 40;
  )"));
  const auto factory = Object::CreateObject<DeriveKeyFactory>();
  for (const std::string& password : {std::string(), std::string("sesame"), std::string(99, 'x')}) {
    // The quotes keep the empty password as an argument of its own.
    folder.RunShell("perl derive.pl " ZVBASE_DERIVE_SALT " '" + password + "' >key");
    const Binary expected = folder.Read(L"key");
    // Part of a byte counts as a whole one: 12 bits give 2 bytes. 320 bits take all 40 bytes that
    // the script prints.
    for (const auto& [bits, size] : {std::pair(0, 0), {1, 1}, {8, 1}, {12, 2}, {320, 40}}) {
      EXPECT_EQ(factory->Derive(bits, Bytes(password)), expected.Slice(0, size)) << bits;
    }
  }
}

// RFC 6070, then its first vector at the edges.
TEST(KeyDerivation, Pbkdf2GivesThePublishedKeys) {
  using namespace std::string_literals;
  // Here part of a byte is dropped: 15 bits give 1 byte and 7 bits none. A count of 0 iterations
  // gives the key of 1.
  const struct {
    std::string password, salt;
    std::uint32_t iterations, bits;
    const char* key;
  } cases[] = {
      {"password", "salt", 1, 160, "0c0420aeb2698345cf5eac70bf2d83c965ad8ee6"},
      {"password", "salt", 2, 160, "ea600e44311f192490414fa62d3027f05da0c066"},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 200,
       "3d2eec4fe41c849b80c8d83662c0e44a8b291a964cf2f07038"},
      {"pass\0word"s, "sa\0lt"s, 4096, 128, "56fa6aa75548099dcc37d7f03425e0c3"},
      {"password", "salt", 0, 32, "0c60c80f"},
      {"password", "salt", 1, 15, "0c"},
      {"password", "salt", 1, 7, ""},
      {"", "", 1, 160, "1e437a1c79d75be61e91141dae20affc4892cc99"},
  };
  const auto factory = Object::CreateObject<DerivePbkdf2KeyFactory>();
  for (const auto& [password, salt, iterations, bits, key] : cases) {
    EXPECT_EQ(factory->Derive(bits, Bytes(password), Bytes(salt), iterations), Hex(key));
  }
}

}  // namespace
}  // namespace test
