#pragma once

#include <set>
#include <utility>
#include <vector>

#include "zv/runtime/factory.h"

namespace test {

/// The library's factories as the framework reads them, in the order of their registration.
std::vector<FacePtr<Object::Factory>> LibraryFactories();

/// What a factory lists; nothing for one that only makes names by pattern.
std::vector<Object::ClassEntry> ListedClasses(const FacePtr<Object::Factory>& factory);

/// The library's factory that lists `class_id`, or null.
FacePtr<Object::StaticFactory> FactoryListing(const wchar_t* class_id);

/// Classes with their interface ids, in the order in which a factory lists them.
using Listing = std::vector<std::pair<BaseString, std::vector<BaseString>>>;

/// The names and interface ids that a factory lists.
Listing ListingOf(const FacePtr<Object::Factory>& factory);

/// A factory: the heads of the names that it makes by pattern, and the classes that it lists.
struct Offer {
  std::set<BaseString> heads;
  Listing classes;
};

/// What the library's factories must offer, in the order of their registration.
const std::vector<Offer>& LibraryOffers();
/// What the factory that lists `class_id` must list.
const Listing& OfferListing(const BaseString& class_id);

}  // namespace test
