#pragma once

/// Has a static destructor of a host's DLL call `function`. The program imports that DLL, so this
/// happens after Windows has killed the other threads and has shut down zvbase.dll.
extern "C" void CallWhenLibraryUnloads(void (*function)());
