#pragma once

#include <vector>

#include "zv/runtime/factory.h"

namespace test {

/// The library's factories as the framework reads them, in the order of their registration.
std::vector<FacePtr<Object::Factory>> LibraryFactories();

/// What a factory lists; nothing for one that only makes names by pattern.
std::vector<Object::ClassEntry> ListedClasses(const FacePtr<Object::Factory>& factory);

/// The library's factory that lists `class_id`, or null.
FacePtr<Object::StaticFactory> FactoryListing(const wchar_t* class_id);

}  // namespace test
