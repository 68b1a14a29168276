#include <windows.h>

#include "zv/runtime/module.h"

// Shut-down needs no code here: `Module::Start` leaves it on the runtime's exit list.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, void* /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) Module::Start();
  return TRUE;
}
