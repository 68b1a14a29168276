// Loads the library, creates a component by its class id, and uses it.

#include <windows.h>

#include <cstdio>

#include "zv/io/memory.h"
#include "zv/runtime/create_object.h"

int main() {
  if (!LoadLibraryW(L"zvbase.dll")) return 1;
  const Binary greeting("hello", 5);
  const auto file = Object::CreateObject<Io::File>(Io::Memory::kFileClassId);
  file->GetSink()->Write(greeting);
  if (Io::Source::ReadAll(file->GetSource()) != greeting) return 1;
  std::puts("memory file: wrote five bytes and read them back");
}
