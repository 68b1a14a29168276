#pragma once

#include <windows.h>

namespace test {

/// What fake_wtsapi32.dll passes its calls to.
struct TerminalServer {
  virtual BOOL QuerySession(DWORD session_id, int question, void** answer, DWORD* size) = 0;
  virtual void Free(void* answer) = 0;
  virtual BOOL Register(HWND window, DWORD flags) = 0;
  virtual BOOL Unregister(HWND window) = 0;

 protected:
  ~TerminalServer() = default;
};

}  // namespace test
