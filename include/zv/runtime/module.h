#pragma once

#include <atomic>
#include <cstdint>

#include "zv/runtime/infra.h"

class BaseString;

/// Counts what keeps a module loaded, and remembers when the last of it went.
struct LockRecord {
  /// Set from the first count until the idle tick has been stamped after the last.
  static constexpr std::uint32_t kBusy = 1;
  static constexpr std::uint32_t kStep = 2;

  std::uint32_t count() const noexcept { return word / kStep; }
  /// Whether no count is held, and none has been for `milliseconds`.
  bool IsIdleFor(std::uint32_t milliseconds) const noexcept;

  std::atomic<std::uint32_t> word = 0;
  std::atomic<std::uint32_t> idle_tick = 0;
};

/// The DLL or program that this code is linked into. Each has its own state, lock and factories.
class Module {
 public:
  enum class StateType : std::uint32_t { kLoaded, kRunning, kStopping };

  /// What `Module_GetStaticList_2_zv2` hands out. The indexes not named here give null.
  enum Slot { kFactoryList = 0, kState = 1, kSystemMain = 2, kInstance = 3, kLanguage = 7 };
  static constexpr int kSlotCount = 9;

  Module() = delete;

  /// Offers the module's registered factories to the process, and arranges for `Stop` to run
  /// before its static objects are destroyed. A DLL calls it from `DllMain`, a program from `main`.
  static void Start();
  /// Withdraws the factories.
  static void Stop();

  static StateType GetState() noexcept;
  /// The module's `HINSTANCE`.
  static void* GetInstance() noexcept;
  /// The full path of the module's file; empty when Windows cannot tell.
  static BaseString GetFileName();
  /// The calling thread's user-interface language. Keeps the thread's last-error value.
  static std::uint32_t GetLanguageId() noexcept;
  /// Whether Windows has already killed the other threads, so that nothing may wait for them.
  static bool IsProcessExiting() noexcept;

  /// The module lock: every live object and every `Error` of the module holds one count of it.
  static LockRecord& GetLockRecord() noexcept;
  static void Lock(LockRecord& record) noexcept;
  static void Unlock(LockRecord& record) noexcept;
};

namespace Object {

/// Tells infzv2 that the calling module has started (`kRunning` and null; returns a token) or is
/// stopping (`kStopping` and that token). Starts and joins no thread.
ZV_INFRA void* SystemMain(Module::StateType state, void* token);

}  // namespace Object

namespace Nls {

/// The language made current on the calling thread, else the user's interface language.
ZV_INFRA std::uint32_t InfraGetLangId() noexcept;

inline std::uint32_t GetCurrentLangId() noexcept { return Module::GetLanguageId(); }

}  // namespace Nls

// Every module that calls `Module::Start` exports these two.
extern "C" {
/// The content of a `Module::Slot`; null for an index outside the record.
void* Module_GetStaticList_2_zv2(std::int32_t index) noexcept;
/// Whether the module holds no live object, and has held none for `milliseconds`.
bool Module_IsUnlocked_2_zv2(std::uint32_t milliseconds) noexcept;
}
