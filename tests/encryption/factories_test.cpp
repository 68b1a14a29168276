#include "fixtures.h"
#include "support/factory_list.h"
#include "zv/runtime/factory.h"

namespace test {
namespace {

TEST(EncryptionFactories, ListTheirClassesWithTheirFaces) {
  // One class of each factory.
  for (const wchar_t* class_id :
       {L"CID_Encryption::Derive", L"CID_Encryption::MD2Hash", L"CID_Encryption::RandomFactory",
        L"CID_Encryption::StrongRandomFactory", L"CID_Encryption::Blowfish", L"CID_Encryption::AES",
        L"CID_Encryption::RSA", L"CID_Encryption::DerivePbkdf2"}) {
    const Listing listed = ListingOf(FactoryListing(class_id));
    EXPECT_EQ(listed, OfferListing(class_id)) << class_id;
    for (const auto& [name, ids] : listed) {
      // A factory that is its own service answers every create with itself.
      const bool is_self = !ids.empty() && ids.front() == Object::StaticFactory::kId;
      const auto created = Object::CreateObject<BaseFace>(name.c_str());
      EXPECT_EQ(IsSameObject(created, Object::CreateObject<BaseFace>(name.c_str())), is_self)
          << name;
    }
  }
}

}  // namespace
}  // namespace test
