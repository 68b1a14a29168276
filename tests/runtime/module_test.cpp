#include <windows.h>

#include "support/child_process.h"
#include "support/library_export.h"
#include "support/temp_folder.h"
#include "support/test.h"
#include "zv/framework/object_manager.h"
#include "zv/io/memory.h"
#include "zv/runtime/scope_guards.h"

namespace test {
namespace {

TEST(Module, TheRecordHoldsStateInstanceAndNothingElse) {
  auto* const slot = LibraryExport<void*(int)>("Module_GetStaticList_2_zv2");
  EXPECT_NE(slot(0), nullptr);
  EXPECT_EQ(slot(1), reinterpret_cast<void*>(1));
  EXPECT_NE(slot(2), nullptr);
  EXPECT_EQ(slot(3), GetModuleHandleW(L"zvbase.dll"));
  for (const int index : {4, 5, 6, 8, 9, -1, INT_MAX, INT_MIN}) EXPECT_EQ(slot(index), nullptr);
}

TEST(Module, TheLanguageIdKeepsTheLastError) {
  SetLastError(1234);
  const std::uint32_t id = Module::GetLanguageId();
  EXPECT_EQ(GetLastError(), 1234U);
  EXPECT_EQ(id, GetUserDefaultUILanguage());
  EXPECT_EQ(reinterpret_cast<std::uint32_t (*)()>(Module_GetStaticList_2_zv2(7))(), id);
}

TEST(Module, ALiveObjectLocksItsModule) {
  const std::uint32_t before = LiveObjects::Count().zvbase;
  auto file = Object::CreateObject<Io::File>(Io::Memory::kFileClassId);
  EXPECT_EQ(LiveObjects::Count().zvbase, before + 1);
  EXPECT_FALSE(LibraryExport<bool(std::uint32_t)>("Module_IsUnlocked_2_zv2")(0));
  file = nullptr;
  EXPECT_EQ(LiveObjects::Count().zvbase, before);
}

TEST(Module, ALockRecordIsIdleFromItsLastCountOn) {
  constexpr std::uint32_t kHour = 3'600'000;
  LockRecord record;
  record.idle_tick = GetTickCount() - 2 * kHour;
  EXPECT_TRUE(record.IsIdleFor(kHour));
  record.idle_tick = GetTickCount() + kHour;  // Not in the past, so it counts as just now.
  EXPECT_TRUE(record.IsIdleFor(0));
  EXPECT_FALSE(record.IsIdleFor(1));

  record.idle_tick = GetTickCount() - 2 * kHour;
  Module::Lock(record);
  EXPECT_EQ(record.word, 3U);
  EXPECT_FALSE(record.IsIdleFor(0));
  Module::Unlock(record);
  RunOnThreads(4, [&](int) {
    for (int i = 0; i < 50'000; ++i) {
      Module::Lock(record);
      Module::Unlock(record);
    }
  });
  EXPECT_EQ(record.word, 0U);
  EXPECT_TRUE(record.IsIdleFor(0));
  EXPECT_FALSE(record.IsIdleFor(kHour));
}

CHILD_PROGRAM(Reload) {
  const auto manager = GetObjectManager();
  const Error survivor = ErrorOf(
      [] { Object::CreateObject<Io::File>(Io::Memory::kFileClassId)->SetSize(1ULL << 32); });
  for (int round = 0; round < 3; ++round) {
    FreeLibrary(GetModuleHandleW(L"zvbase.dll"));
    if (GetModuleHandleW(L"zvbase.dll") || manager->HasClass(Io::Memory::kFileClassId)) return 1;
    if (!LoadLibraryW(L"zvbase.dll")) return 2;
    Object::CreateObject<Io::File>(Io::Memory::kFileClassId)->SetSize(1);
  }
  return survivor.Format().empty() ? 3 : 0;
}

TEST(Module, AnUnloadedLibraryTakesItsClassesAlong) {
  EXPECT_EQ(ChildProcess::Start("Reload").Wait(), 0U);
}

TEST(Module, InfraIsFoundBesideTheLibraryThenThroughTheRegistryThenByName) {
  const wchar_t kKey[] = L"SOFTWARE\\Quillamor Suite ZV\\LibPaths";
  const ScopeExit unregister([&] { RegDeleteKeyW(HKEY_LOCAL_MACHINE, kKey); });
  const auto register_folder = [&](const BaseString& path, DWORD type, bool terminated) {
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, kKey, nullptr, type, path.c_str(),
                    (path.length() + terminated) * sizeof(wchar_t));
  };

  const TempFolder host;
  const TempFolder library;
  const TempFolder registered;
  for (const wchar_t* name : {L"libstdc++-6.dll", L"libgcc_s_seh-1.dll", L"libwinpthread-1.dll"}) {
    host.CopyFromBuild(name);
  }
  const BaseString program = host.CopyFromBuild(L"plain_host.exe");
  const BaseString dll = library.CopyFromBuild(L"zvbase.dll");
  const auto load = [&] { return ChildProcess(program, {dll}).ReadLine(); };

  EXPECT_EQ(load(), "not loaded");
  const std::string by_name = ToUtf8(host.CopyFromBuild(L"infzv2.dll"));
  EXPECT_EQ(load(), by_name);

  const std::string by_registry = ToUtf8(registered.CopyFromBuild(L"infzv2.dll"));
  register_folder(registered.path(), REG_EXPAND_SZ, true);
  EXPECT_EQ(load(), by_name);
  register_folder(registered.path() + L"\\", REG_SZ, true);
  EXPECT_EQ(load(), by_registry);
  register_folder(registered.path(), REG_SZ, false);
  EXPECT_EQ(load(), by_registry);

  const std::string beside = ToUtf8(library.CopyFromBuild(L"infzv2.dll"));
  EXPECT_EQ(load(), beside);
}

}  // namespace
}  // namespace test
