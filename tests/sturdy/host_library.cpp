#include "host_library.h"

namespace {

struct LastCall {
  ~LastCall() {
    if (function) function();
  }

  void (*function)() = nullptr;
} g_last_call;

}  // namespace

extern "C" __declspec(dllexport) void CallWhenLibraryUnloads(void (*function)()) {
  g_last_call.function = function;
}
