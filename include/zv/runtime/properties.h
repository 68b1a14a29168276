#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "zv/runtime/value.h"

/// A bag of named strings, numbers, binaries and handles, for one thread at a time.
class Properties {
 public:
  class Store;

  Properties(const Properties&) = delete;
  Properties& operator=(const Properties&) = delete;

  /// `Value::Type::kEmpty` when there is no such entry.
  Value::Type GetType(const BaseString& name) const { return Find(name).type(); }
  ZV_INFRA std::vector<BaseString> EnumProperties() const;

  // A missing entry throws `ErrorCode::kNotFound`, one of another type "bad val type %d".
  std::uint32_t GetNumber(const BaseString& name) const { return Get(name).GetNumber(kTag); }
  BaseString GetString(const BaseString& name) const { return Get(name).GetString(kTag); }
  Binary GetBinary(const BaseString& name) const { return Get(name).GetBinary(kTag); }
  Handle GetHandle(const BaseString& name) const { return Get(name).GetHandle(kTag); }

  void SetNumber(const BaseString& name, std::uint32_t number) { Set(name, Value(number)); }
  void SetString(const BaseString& name, const BaseString& text) { Set(name, Value(text)); }
  void SetBinary(const BaseString& name, const Binary& bytes) { Set(name, Value(bytes)); }
  void SetHandle(const BaseString& name, Handle handle) { Set(name, Value(handle)); }

  /// Does nothing when there is no such entry.
  ZV_INFRA void Delete(const BaseString& name);
  ZV_INFRA void Clear();

  /// All entries as an archive: their count, then each one's name, type and payload.
  ZV_INFRA Binary Export() const;
  /// Replaces the entries. Malformed bytes throw `ErrorCode::kMalformed` and change nothing.
  ZV_INFRA void Import(const Binary& exported);

 protected:
  static constexpr char kTag[] = "props";

  ZV_INFRA Properties();
  ~Properties() = default;

  std::shared_ptr<Store> store_;

 private:
  ZV_INFRA Value Find(const BaseString& name) const;
  ZV_INFRA Value Get(const BaseString& name) const;
  ZV_INFRA void Set(const BaseString& name, const Value& value);
};

class MemoryProperties : public Properties {};

/// A bag kept in the registry, from `Open` on. Registry failures throw their Windows code.
class PersistentProperties : public Properties {
 public:
  /// Makes this the bag at `path` below HKEY_LOCAL_MACHINE\SOFTWARE. A key that does not exist is
  /// an empty bag, and is made by the first write. Writes to a bag that is `read_only` throw
  /// `ErrorCode::kAccessRefused`.
  ZV_INFRA void Open(const BaseString& path, bool read_only);
};
