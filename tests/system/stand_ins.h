#pragma once

// Plays the parts of Windows, and of a host, that a test has no other way to steer.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <utility>

#include "support/child_process.h"
#include "support/temp_folder.h"
#include "terminal_server.h"
#include "zv/runtime/face_ptr.h"
#include "zv/runtime/unique_handle.h"

namespace test {

/// Stores `function` in the module's import table, and returns what was there.
void* ReplaceImport(const wchar_t* module, const char* name, void* function);

/// Takes a module's calls of one Windows function while it lives. One at a time for each type.
template <class Function>
class ImportHook;

template <class Result, class... Args>
class [[nodiscard]] ImportHook<Result(Args...)> {
 public:
  ImportHook(const char* name, std::function<Result(Args...)> replacement,
             const wchar_t* module = L"zvbase.dll")
      : module_(module), name_(name) {
    replacement_ = std::move(replacement);
    original_ = ReplaceImport(module, name, reinterpret_cast<void*>(&Call));
  }
  ImportHook(const ImportHook&) = delete;
  ImportHook& operator=(const ImportHook&) = delete;
  ~ImportHook() { ReplaceImport(module_, name_, original_); }

 private:
  static Result Call(Args... args) { return replacement_(args...); }

  static inline std::function<Result(Args...)> replacement_;
  const wchar_t* const module_;
  const char* const name_;
  void* original_;
};

/// While it lives, creating the class gives `object`, whoever else offers it.
class [[nodiscard]] HostClass {
 public:
  HostClass(const wchar_t* class_id, FacePtr<BaseFace> object);
  HostClass(const HostClass&) = delete;
  HostClass& operator=(const HostClass&) = delete;
  ~HostClass();

 private:
  const wchar_t* const class_id_;
  void* token_;
};

/// While it lives, a DLL from beside the program is the process's WTSAPI32.DLL.
class [[nodiscard]] LoadedAsWtsapi32 {
 public:
  explicit LoadedAsWtsapi32(const BaseString& name);

  HMODULE get() const { return module_.get(); }

 private:
  const TempFolder folder_;
  UniqueHandle<HMODULE, FreeLibrary> module_;
};

/// Answers for the terminal services while it lives. At first a user is logged on at the console.
class FakeTerminalServer final : public TerminalServer {
 public:
  struct Answer {
    std::uint32_t value = 0;
    DWORD size = 0;
    DWORD error = 0;
  };

  FakeTerminalServer();
  /// Expects that every answer has been freed and every registration undone.
  ~FakeTerminalServer();

  Answer connect_state = {0, 4};
  Answer protocol = {0, 2};
  std::function<void(DWORD session_id)> on_query = [](DWORD) {};
  /// How many attempts to register fail before one succeeds.
  std::atomic<int> refusals = 0;

  std::atomic<int> attempts = 0;
  std::atomic<int> registrations = 0;
  std::atomic<HWND> window = nullptr;

 private:
  BOOL QuerySession(DWORD session_id, int question, void** answer, DWORD* size) override;
  void Free(void* answer) override;
  BOOL Register(HWND recipient, DWORD flags) override;
  BOOL Unregister(HWND recipient) override;

  const LoadedAsWtsapi32 library_{L"fake_wtsapi32.dll"};
  std::atomic<int> unfreed_ = 0;
};

/// This program and its DLLs in a folder of their own.
class ProgramCopy {
 public:
  explicit ProgramCopy(const BaseString& name = L"copy.exe");

  ChildProcess Start(const Arguments& arguments) const { return ChildProcess(path_, arguments); }
  const TempFolder& folder() const { return folder_; }

 private:
  const TempFolder folder_;
  const BaseString path_;
};

/// Runs the current test once more, in a program that sees Windows 2000, and returns true.
/// In that program it returns false.
bool RerunOnWindows2000();

/// Sends the message to the window of the message monitor, and returns the answer.
LRESULT SendToMonitor(UINT message, WPARAM wparam, LPARAM lparam = 0);

}  // namespace test
