#include <utility>
#include <vector>

#include "fixtures.h"
#include "support/factory_list.h"
#include "zv/runtime/factory.h"

namespace test {
namespace {

using Object::ClassEntry;
using Ids = std::vector<BaseString>;

TEST(EncryptionFactories, ListTheirClassesWithTheirFaces) {
  const Ids self = {L"IID_Object::StaticFactory", L"IID_Object::Factory", L"IID_BaseFace"};
  const Ids digest = {L"IID_Encryption::Hash", L"IID_Io::Sink", L"IID_BaseFace"};
  const Ids mac = {L"IID_Encryption::MacFactory", L"IID_BaseFace"};
  const Ids keys = {L"IID_Encryption::KeyFactory", L"IID_BaseFace", L"IID_Encryption::KeyImporter",
                    L"IID_BaseFace"};
  const auto join = [](Ids ids, const Ids& more) {
    ids.insert(ids.end(), more.begin(), more.end());
    return ids;
  };
  using Listing = std::vector<std::pair<BaseString, Ids>>;
  const Listing factories[] = {
      {{L"CID_Encryption::Derive",
        join(self, {L"IID_Encryption::DeriveKeyFactory", L"IID_BaseFace"})}},
      {{L"CID_Encryption::MD2Hash", digest},
       {L"CID_Encryption::MD4Hash", digest},
       {L"CID_Encryption::MD5Hash", digest},
       {L"CID_Encryption::SHA1Hash", digest},
       {L"CID_Encryption::SHA256Hash", digest},
       {L"CID_Encryption::HMAC_SHA1_Factory", mac},
       {L"CID_Encryption::HOTP_Factory", mac}},
      {{L"CID_Encryption::RandomFactory",
        join(self, {L"IID_Encryption::RandomFactory", L"IID_BaseFace"})}},
      {{L"CID_Encryption::StrongRandomFactory",
        join(self, {L"IID_Encryption::RandomFactory", L"IID_BaseFace"})}},
      {{L"CID_Encryption::Blowfish", join({L"IID_Encryption::SymFactory"}, keys)}},
      {{L"CID_Encryption::AES", join({L"IID_Encryption::SymFactory"}, keys)}},
      {{L"CID_Encryption::RSA", join(join(self, {L"IID_Encryption::AsymFactory"}), keys)}},
      {{L"CID_Encryption::DerivePbkdf2",
        join(self, {L"IID_Encryption::DerivePbkdf2KeyFactory", L"IID_BaseFace"})}},
  };
  for (const auto& expected : factories) {
    const std::vector<ClassEntry> listed =
        ListedClasses(FactoryListing(expected.front().first.c_str()));
    ASSERT_EQ(listed.size(), expected.size()) << expected.front().first;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed[i].name, expected[i].first);
      EXPECT_EQ(listed[i].interface_ids, expected[i].second) << listed[i].name;
      EXPECT_TRUE(listed[i].reserved.empty());
      // A factory that is its own service answers every create with itself.
      const bool is_self = expected[i].second.front() == self.front();
      const auto created = Object::CreateObject<BaseFace>(listed[i].name.c_str());
      EXPECT_EQ(IsSameObject(created, Object::CreateObject<BaseFace>(listed[i].name.c_str())),
                is_self)
          << listed[i].name;
    }
  }
}

}  // namespace
}  // namespace test
