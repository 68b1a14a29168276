#pragma once

#include <vector>

#include "zv/runtime/properties.h"

/// Where a bag keeps its entries.
class Properties::Store {
 public:
  virtual ~Store() = default;

  virtual std::vector<BaseString> List() const = 0;
  /// Empty when there is no such entry.
  virtual Value Find(const BaseString& name) const = 0;
  /// An empty value deletes the entry.
  virtual void Set(const BaseString& name, const Value& value) = 0;
};
