#include "zv/runtime/module.h"

#include <windows.h>

#include "module_record.h"
#include "zv/runtime/base_string.h"
#include "zv/runtime/scope_guards.h"

// NOLINTNEXTLINE(bugprone-reserved-identifier): the linker's name for the module's first byte.
extern "C" IMAGE_DOS_HEADER __ImageBase;
extern "C" BOOLEAN NTAPI RtlDllShutdownInProgress();

constinit std::array<std::atomic<void*>, Module::kSlotCount> g_module_record = {
    nullptr, nullptr, nullptr, &__ImageBase};

namespace {

constexpr DWORD kFileNameLength = 520;

constinit LockRecord g_module_lock;

// A module that has never held an object has been idle since it was loaded.
[[maybe_unused]] const std::uint32_t kLoadTick = g_module_lock.idle_tick = GetTickCount();

}  // namespace

bool LockRecord::IsIdleFor(std::uint32_t milliseconds) const noexcept {
  if (word != 0) return false;
  const std::uint32_t since = idle_tick;
  const std::uint32_t now = GetTickCount();
  const bool in_the_past = static_cast<std::int32_t>(since - now) < 0;
  return (in_the_past ? now - since : 0) >= milliseconds;
}

Module::StateType Module::GetState() noexcept {
  return static_cast<StateType>(reinterpret_cast<std::uintptr_t>(g_module_record[kState].load()));
}

void* Module::GetInstance() noexcept { return g_module_record[kInstance]; }

BaseString Module::GetFileName() {
  wchar_t path[kFileNameLength];
  const DWORD length =
      GetModuleFileNameW(static_cast<HMODULE>(GetInstance()), path, kFileNameLength);
  // A path that was cut would name another file.
  return BaseString::FromRange(path, path + (length < kFileNameLength ? length : 0));
}

std::uint32_t Module::GetLanguageId() noexcept {
  const LastErrorGuard last_error;
  if (!g_module_record[kLanguage]) {
    g_module_record[kLanguage] = reinterpret_cast<void*>(&Nls::InfraGetLangId);
  }
  return Nls::InfraGetLangId();
}

bool Module::IsProcessExiting() noexcept { return RtlDllShutdownInProgress(); }

LockRecord& Module::GetLockRecord() noexcept { return g_module_lock; }

void Module::Lock(LockRecord& record) noexcept {
  std::uint32_t word = record.word.load(std::memory_order_relaxed);
  while (!record.word.compare_exchange_weak(word, (word + LockRecord::kStep) | LockRecord::kBusy)) {
  }
}

void Module::Unlock(LockRecord& record) noexcept {
  const std::uint32_t word = record.word.fetch_sub(LockRecord::kStep);
  if ((word & ~LockRecord::kBusy) != LockRecord::kStep) return;

  record.idle_tick = GetTickCount();
  // Fails when another count was taken meanwhile; the last of those stamps the tick again.
  std::uint32_t only_busy = LockRecord::kBusy;
  record.word.compare_exchange_strong(only_busy, 0);
}
