// The parts of the lock, handle and scope guards that need <windows.h>, which public headers avoid.

#include <windows.h>

#include "zv/runtime/critical_section.h"
#include "zv/runtime/scope_guards.h"
#include "zv/runtime/unique_handle.h"

// `Native` treats the object's own storage as the system's structure, so a smaller class would be
// written past its end.
static_assert(sizeof(CriticalSection) == sizeof(CRITICAL_SECTION));

namespace {

CRITICAL_SECTION* Native(CriticalSection* section) {
  return static_cast<CRITICAL_SECTION*>(section->native_handle());
}

}  // namespace

CriticalSection::CriticalSection() noexcept { InitializeCriticalSection(Native(this)); }

CriticalSection::~CriticalSection() { DeleteCriticalSection(Native(this)); }

// The owning thread may enter again without blocking, but has to leave as many times as it
// entered.
void CriticalSection::lock() noexcept { EnterCriticalSection(Native(this)); }

void CriticalSection::unlock() noexcept { LeaveCriticalSection(Native(this)); }

// Cleanup inside the guard's scope may change the thread's error code; the destructor puts this
// one back.
LastErrorGuard::LastErrorGuard() noexcept : code_(GetLastError()) {}

LastErrorGuard::~LastErrorGuard() { SetLastError(code_); }

void CloseKernelHandle(void* handle) noexcept { CloseHandle(handle); }
