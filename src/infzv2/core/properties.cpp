#include "zv/runtime/properties.h"

#include <map>
#include <utility>

#include "property_store.h"
#include "zv/runtime/archive.h"

namespace {

class MemoryStore : public Properties::Store {
 public:
  std::vector<BaseString> List() const override {
    std::vector<BaseString> names;
    names.reserve(entries_.size());
    for (const auto& [name, value] : entries_) names.push_back(name);
    return names;
  }

  Value Find(const BaseString& name) const override {
    const auto found = entries_.find(name);
    return found == entries_.end() ? Value() : found->second;
  }

  void Set(const BaseString& name, const Value& value) override {
    if (value.empty()) {
      entries_.erase(name);
    } else {
      entries_[name] = value;
    }
  }

 private:
  std::map<BaseString, Value> entries_;
};

}  // namespace

Properties::Properties() : store_(std::make_shared<MemoryStore>()) {}

std::vector<BaseString> Properties::EnumProperties() const { return store_->List(); }

Value Properties::Find(const BaseString& name) const { return store_->Find(name); }

Value Properties::Get(const BaseString& name) const {
  Value value = Find(name);
  if (value.empty()) {
    throw Error::WithInternalLayerCode(ErrorCode::kNotFound, "prop-not-found(%s)", kTag, name);
  }
  return value;
}

void Properties::Set(const BaseString& name, const Value& value) { store_->Set(name, value); }

void Properties::Delete(const BaseString& name) { Set(name, {}); }

void Properties::Clear() {
  for (const BaseString& name : EnumProperties()) Delete(name);
}

Binary Properties::Export() const {
  const std::vector<BaseString> names = EnumProperties();
  WriteArchive archive;
  archive.WriteUInt32(static_cast<std::uint32_t>(names.size()));
  for (const BaseString& name : names) {
    const Value value = Find(name);
    archive.WriteString(name);
    archive.WriteUInt32(static_cast<std::uint32_t>(value.type()));
    value.SerializeDataTo(archive);
  }
  return archive.GetBinary();
}

void Properties::Import(const Binary& exported) {
  ReadArchive archive(exported);
  std::map<BaseString, Value> entries;
  for (std::uint32_t count = archive.ReadUInt32(); count > 0; --count) {
    Value& value = entries[archive.ReadString()];
    value.DeserializeDataFrom(archive, Value::Type{archive.ReadUInt32()});
  }
  Clear();
  for (const auto& [name, value] : entries) Set(name, value);
}
