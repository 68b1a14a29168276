// Stands in for WTSAPI32.DLL, whose answers a test cannot otherwise choose.

#include "terminal_server.h"

namespace {

// Borrowed from the test, which keeps ownership. `SetTerminalServer` must be called before the
// other functions, since they use the pointer directly.
test::TerminalServer* g_server = nullptr;

}  // namespace

extern "C" {

__declspec(dllexport) void SetTerminalServer(test::TerminalServer* server) { g_server = server; }

__declspec(dllexport) BOOL WTSQuerySessionInformationW(HANDLE machine, DWORD session_id,
                                                       int question, void** answer, DWORD* size) {
  // A null handle means the local machine. For another machine the answer is FALSE, and the test's
  // server is not asked.
  return !machine && g_server->QuerySession(session_id, question, answer, size);
}

__declspec(dllexport) void WTSFreeMemory(void* answer) { g_server->Free(answer); }

__declspec(dllexport) BOOL WTSRegisterSessionNotification(HWND window, DWORD flags) {
  return g_server->Register(window, flags);
}

__declspec(dllexport) BOOL WTSUnRegisterSessionNotification(HWND window) {
  return g_server->Unregister(window);
}
}
