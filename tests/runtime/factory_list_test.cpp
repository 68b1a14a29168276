// The library's static factory list, as the framework reads it.

#include <set>
#include <vector>

#include "support/child_process.h"
#include "support/factory_list.h"
#include "support/test.h"
#include "zv/framework/object_manager.h"
#include "zv/runtime/factory.h"

namespace test {
namespace {

using Object::ClassEntry;

TEST(FactoryList, HoldsEveryFactoryInItsPlace) {
  const std::vector<Offer>& expected = LibraryOffers();
  const auto factories = LibraryFactories();
  ASSERT_EQ(factories.size(), 39U);
  ASSERT_EQ(expected.size(), 39U);
  for (std::size_t i = 0; i < factories.size(); ++i) {
    std::set<BaseString> heads;
    if (const auto face = Query<Object::DynamicFactory>(factories[i])) face->ListHeads(heads);
    EXPECT_EQ(heads, expected[i].heads) << "number " << i + 1;
    std::vector<BaseString> names;
    std::vector<BaseString> expected_names;
    for (const auto& [name, ids] : ListingOf(factories[i])) names.push_back(name);
    for (const auto& [name, ids] : expected[i].classes) expected_names.push_back(name);
    EXPECT_EQ(names, expected_names) << "number " << i + 1;
    const bool is_transport = i + 1 == 8 || i + 1 == 9;
    EXPECT_EQ(!Query<Object::StaticFactory>(factories[i]), is_transport) << "number " << i + 1;
  }
}

TEST(FactoryList, EveryFactoryListsTheInterfacesOfItsAnswersInOrder) {
  const std::vector<Offer>& expected = LibraryOffers();
  const auto factories = LibraryFactories();
  ASSERT_EQ(factories.size(), expected.size());
  for (std::size_t i = 0; i < factories.size(); ++i) {
    EXPECT_EQ(ListingOf(factories[i]), expected[i].classes) << "number " << i + 1;
  }
}

TEST(FactoryList, EveryListedClassCanBeCreatedWithEachListedInterface) {
  KeepForProcess([] { Object::CreateObject<BaseFace>(L"CID_System::StandardIo"); });
  for (const auto& factory : LibraryFactories()) {
    for (const ClassEntry& entry : ListedClasses(factory)) {
      EXPECT_EQ(entry.reserved, L"") << entry.name;
      ASSERT_FALSE(entry.interface_ids.empty()) << entry.name;
      EXPECT_EQ(entry.interface_ids.back(), BaseFace::kId) << entry.name;
      for (const BaseString& id : entry.interface_ids) {
        EXPECT_EQ(TextCodeOf([&] { GetObjectManager()->Create(entry.name, id.c_str()); }), L"");
      }
    }
  }
}

CHILD_PROGRAM(CountAtStart) { return static_cast<int>(LiveObjects::Count().zvbase); }

TEST(FactoryList, OnlyTheSessionTableLocksAFreshLibrary) {
  EXPECT_EQ(ChildProcess::Start("CountAtStart").Wait(), 1U);
}

}  // namespace
}  // namespace test
