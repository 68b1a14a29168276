#include "support/import_hook.h"

#include <windows.h>

#include <stdexcept>
#include <string>
#include <utility>

namespace test {
namespace {

template <class T>
T* InLibrary(std::size_t offset) {
  return reinterpret_cast<T*>(reinterpret_cast<char*>(GetModuleHandleW(L"zvbase.dll")) + offset);
}

}  // namespace

void** ImportHook::FindSlot(const char* name) {
  const auto* headers = InLibrary<IMAGE_NT_HEADERS>(InLibrary<IMAGE_DOS_HEADER>(0)->e_lfanew);
  const auto& imports = headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
  for (auto* dll = InLibrary<IMAGE_IMPORT_DESCRIPTOR>(imports.VirtualAddress); dll->Name; ++dll) {
    void** slot = InLibrary<void*>(dll->FirstThunk);
    for (auto* entry = InLibrary<ULONGLONG>(dll->OriginalFirstThunk); *entry; ++entry, ++slot) {
      if (IMAGE_SNAP_BY_ORDINAL(*entry)) continue;
      if (lstrcmpA(InLibrary<char>(*entry + offsetof(IMAGE_IMPORT_BY_NAME, Name)), name) == 0) {
        return slot;
      }
    }
  }
  throw std::runtime_error(std::string("zvbase.dll does not import ") + name);
}

void* ImportHook::Exchange(void* function) const {
  DWORD protection = 0;
  VirtualProtect(slot_, sizeof(*slot_), PAGE_READWRITE, &protection);
  void* const old = std::exchange(*slot_, function);
  VirtualProtect(slot_, sizeof(*slot_), protection, &protection);
  return old;
}

}  // namespace test
