#include "support/factory_list.h"

#include "support/library_export.h"

namespace test {

std::vector<FacePtr<Object::Factory>> LibraryFactories() {
  // The list holds the newest first.
  std::vector<FacePtr<Object::Factory>> factories;
  const auto* node = static_cast<const Object::FactoryRegistration::Node*>(
      LibraryExport<void*(int)>("Module_GetStaticList_2_zv2")(0));
  for (; node; node = node->next()) factories.insert(factories.begin(), node->factory());
  return factories;
}

std::vector<Object::ClassEntry> ListedClasses(const FacePtr<Object::Factory>& factory) {
  std::vector<Object::ClassEntry> classes;
  if (const auto listing = Query<Object::StaticFactory>(factory)) listing->ListClasses(classes);
  return classes;
}

FacePtr<Object::StaticFactory> FactoryListing(const wchar_t* class_id) {
  for (const auto& factory : LibraryFactories()) {
    for (const Object::ClassEntry& entry : ListedClasses(factory)) {
      if (entry.name == class_id) return Query<Object::StaticFactory>(factory);
    }
  }
  return nullptr;
}

}  // namespace test
