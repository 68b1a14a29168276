#include "support/host.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "zv/framework/blocker.h"
#include "zv/io/memory.h"

namespace test {
namespace {

LockRecord* g_zvbase_lock = nullptr;
LockRecord* g_infzv2_lock = nullptr;

/// The lock of the module that offers the class, which an object's last `Release` hands out.
LockRecord* FindModuleLock(const wchar_t* class_id) {
  LockRecord* const record = Object::CreateObject<BaseFace>(class_id).Detach()->Release();
  Module::Unlock(*record);
  return record;
}

}  // namespace

void StartHost() {
  for (std::FILE* stream : {stdin, stdout, stderr}) _setmode(_fileno(stream), _O_BINARY);
  if (!LoadLibraryW(L"zvbase.dll")) throw Error::FromLastError(L"zvbase.dll");
  g_zvbase_lock = FindModuleLock(Io::Memory::kFileClassId);
  g_infzv2_lock = FindModuleLock(Mt::TimeBasedBlocker::kClassId);
  Module::Start();
}

LiveObjects LiveObjects::Count() {
  return {g_zvbase_lock->count(), g_infzv2_lock->count(), Module::GetLockRecord().count()};
}

std::string ToUtf8(const BaseString& text) {
  return reinterpret_cast<const char*>(WideToUtf8(text).data());
}

void PrintCurrentException() {
  std::fprintf(stderr, "Uncaught: %s\n", ToUtf8(Error::FromCurrentException().Format()).c_str());
  std::fflush(nullptr);
}

}  // namespace test
