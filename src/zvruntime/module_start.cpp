// Kept apart from module.cpp so that only a module that starts itself gets the two exports.

#include <cstdlib>

#include "module_record.h"
#include "zv/runtime/module.h"

namespace {

void* g_system_token = nullptr;

void EnterState(Module::StateType state) {
  g_module_record[Module::kState] = reinterpret_cast<void*>(static_cast<std::uintptr_t>(state));
}

bool HasFactories() { return g_module_record[Module::kSystemMain] != nullptr; }

}  // namespace

void Module::Start() {
  if (GetState() != StateType::kLoaded) return;
  InfraInitialize_2_zv2();
  EnterState(StateType::kRunning);
  // Registered after every static initialiser, so it runs before every static destructor.
  std::atexit(&Stop);
  if (HasFactories()) g_system_token = Object::SystemMain(StateType::kRunning, nullptr);
}

void Module::Stop() {
  if (GetState() != StateType::kRunning) return;
  EnterState(StateType::kStopping);
  if (HasFactories()) Object::SystemMain(StateType::kStopping, g_system_token);
}

extern "C" __declspec(dllexport) void* Module_GetStaticList_2_zv2(std::int32_t index) noexcept {
  return index >= 0 && index < Module::kSlotCount ? g_module_record[index].load() : nullptr;
}

extern "C" __declspec(dllexport) bool Module_IsUnlocked_2_zv2(std::uint32_t milliseconds) noexcept {
  return Module::GetLockRecord().IsIdleFor(milliseconds);
}
