/*
 * Keeps a module's creatable classes in a table searched by name, and links factory nodes into a
 * list that starts in a slot of the module record.
 */
#include "zv/runtime/factory.h"

#include "module_record.h"

namespace Object {

void ClassTable::Add(const BaseString& name, std::vector<BaseString> interface_ids,
                     Creator create) {
  classes_.emplace_back(ClassEntry{name, std::move(interface_ids), {}}, std::move(create));
}

FacePtr<BaseFace> ClassTable::Create(const wchar_t* name) const {
  if (!name) return nullptr;
  // Add does not check for duplicates; the class added first wins.
  for (const auto& [entry, create] : classes_) {
    if (std::wcscmp(entry.name.c_str(), name) == 0) return create();
  }
  return nullptr;
}

void ClassTable::List(std::vector<ClassEntry>& classes) const {
  for (const auto& [entry, create] : classes_) classes.push_back(entry);
}

namespace FactoryRegistration {

LockRecord& NoLockerFactory::GetLockRecord() noexcept {
  // Initialised at compile time, so static initialisers elsewhere can already use it.
  static constinit LockRecord static_objects_lock;
  return static_objects_lock;
}

Node::Node(const FacePtr<BaseFace>& factory, const char* tag)
    : factory_(Cast<Factory>(factory, tag)) {
  // The exchange makes this node the head and returns the former head, which becomes its
  // successor.
  next_ = static_cast<const Node*>(g_module_record[Module::kFactoryList].exchange(this));
  g_module_record[Module::kSystemMain] = reinterpret_cast<void*>(&SystemMain);
}

}  // namespace FactoryRegistration
}  // namespace Object
