#include "module_registry.h"

#include <windows.h>

#include <list>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "infzv2/services/factories.h"
#include "zv/runtime/critical_section.h"
#include "zv/runtime/factory.h"

namespace Object {
namespace {

constexpr char kTag[] = "object";

/// What one module offers.
class ModuleClasses {
 public:
  void AddFactory(const FacePtr<BaseFace>& factory) {
    if (const auto fixed = Query<StaticFactory>(factory)) {
      std::vector<ClassEntry> classes;
      fixed->ListClasses(classes);
      for (const ClassEntry& entry : classes) Add(by_name_, entry.name, fixed);
    }
    if (const auto dynamic = Query<DynamicFactory>(factory)) {
      std::set<BaseString> heads;
      dynamic->ListHeads(heads);
      for (const BaseString& head : heads) Add(by_head_, head, dynamic);
    }
  }

  FacePtr<Factory> Find(std::wstring_view name) const {
    if (FacePtr<Factory> factory = Find(by_name_, name)) return factory;
    const std::size_t bar = name.find(L'|');
    return bar == std::wstring_view::npos ? nullptr : Find(by_head_, name.substr(0, bar));
  }

 private:
  struct Entry {
    BaseString name;  // Owns the text of the entry's key.
    FacePtr<Factory> factory;
  };
  using Index = std::unordered_map<std::wstring_view, Entry>;

  static void Add(Index& index, const BaseString& name, const FacePtr<Factory>& factory) {
    index.try_emplace(name.view(), Entry{name, factory});
  }

  static FacePtr<Factory> Find(const Index& index, std::wstring_view key) {
    const auto found = index.find(key);
    return found == index.end() ? nullptr : found->second.factory;
  }

  Index by_name_;
  Index by_head_;
};

class ModuleRegistry {
 public:
  /// Never destroyed: modules that were loaded earlier stop later than infzv2.
  static ModuleRegistry& Get() {
    static ModuleRegistry& registry = *new ModuleRegistry;
    return registry;
  }

  /// Returns the token for `Remove`.
  void* Add(ModuleClasses classes) {
    const std::lock_guard lock(mutex_);
    return &modules_.emplace_front(std::move(classes));
  }

  void Remove(const void* token) {
    std::list<ModuleClasses> removed;
    const std::lock_guard lock(mutex_);
    for (auto module = modules_.begin(); module != modules_.end(); ++module) {
      if (&*module == token) return removed.splice(removed.end(), modules_, module);
    }
  }

  FacePtr<Factory> Find(std::wstring_view name) {
    const std::lock_guard lock(mutex_);
    for (const ModuleClasses& module : modules_) {
      if (FacePtr<Factory> factory = module.Find(name)) return factory;
    }
    return nullptr;
  }

 private:
  ModuleRegistry() {
    ModuleClasses& services = modules_.emplace_front();
    for (const auto make_factory : kServiceFactories) services.AddFactory(make_factory());
  }

  CriticalSection mutex_;             // Guards modules_.
  std::list<ModuleClasses> modules_;  // The newest first.
};

HMODULE FindModuleAt(const void* address, DWORD flags) {
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | flags,
                     static_cast<const wchar_t*>(address), &module);
  return module;
}

ModuleClasses ReadStaticList(HMODULE module) {
  const auto get_slot = reinterpret_cast<decltype(&Module_GetStaticList_2_zv2)>(
      reinterpret_cast<void*>(GetProcAddress(module, "Module_GetStaticList_2_zv2")));
  if (!get_slot) throw Error::FromLastError();

  ModuleClasses classes;
  const auto* node = static_cast<const FactoryRegistration::Node*>(get_slot(Module::kFactoryList));
  for (; node; node = node->next()) classes.AddFactory(node->factory());
  return classes;
}

}  // namespace

void* SystemMain(Module::StateType state, void* token) {
  if (state == Module::StateType::kRunning) {
    // A module does not say who it is; the place that it calls from does.
    const HMODULE caller =
        FindModuleAt(__builtin_return_address(0), GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT);
    return ModuleRegistry::Get().Add(ReadStaticList(caller));
  }
  if (state == Module::StateType::kStopping) ModuleRegistry::Get().Remove(token);
  return nullptr;
}

FacePtr<BaseFace> CreateObject(Clsid class_id, const wchar_t* interface_id) {
  const wchar_t* const name = class_id.c_str();
  const FacePtr<Factory> factory = ModuleRegistry::Get().Find(name);
  if (!factory) {
    throw Error::WithInternalLayerCode(ErrorCode::kNotFound, "class-not-found(%s)", kTag, name);
  }
  if (!interface_id) interface_id = BaseFace::kId;
  FacePtr<BaseFace> object;
  factory->CreateAndQuery(name, interface_id, object);
  if (!object) throw Error::WithInternalLayer("class-lacks-iface(%s,%s)", kTag, name, interface_id);
  return object;
}

bool IsClassOffered(Clsid class_id) {
  return static_cast<bool>(ModuleRegistry::Get().Find(class_id.c_str()));
}

}  // namespace Object

bool InfraInitialize_2_zv2() noexcept {
  // Parked threads, and the threads that host threads have become, come back here at any time.
  return Object::FindModuleAt(Module::GetInstance(), GET_MODULE_HANDLE_EX_FLAG_PIN) != nullptr;
}

std::uint32_t GetSimpleStringHash(const wchar_t* text) noexcept {
  // FNV-1a over the code units.
  std::uint32_t hash = 2166136261;
  for (; text && *text; ++text) hash = (hash ^ *text) * 16777619;
  return hash;
}
