#include <windows.h>

#include <exception>

#include "zv/runtime/module.h"

namespace {

/// The C++ runtime sets up a thread's exception state on first use, under locks that stay held if
/// an exiting process kills the thread meanwhile. The runtime's own shut-down would then wait for
/// them for ever. Other threads do it when the thread service first sees them.
void PrepareExceptionState() {
  [[maybe_unused]] const volatile int count = std::uncaught_exceptions();
}

}  // namespace

// Shut-down needs no code here: `Module::Start` leaves it on the runtime's exit list.
extern "C" BOOL WINAPI DllMain(HINSTANCE /*instance*/, DWORD reason, void* /*reserved*/) {
  if (reason == DLL_PROCESS_ATTACH) {
    PrepareExceptionState();
    Module::Start();
  }
  return TRUE;
}
