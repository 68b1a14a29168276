#include "stack_room.h"

// GCC takes the thread block's place in the GS segment for a null pointer.
#pragma GCC diagnostic ignored "-Warray-bounds"

#include <windows.h>

#include <algorithm>
#include <cstdint>

#include "zv/runtime/error.h"

namespace Object::Remote {

void RequireStackRoom() {
  // Enough for the method that is about to run, or for unwinding and the releases on the way out.
  constexpr std::uintptr_t kRoom = 128 << 10;

  const auto* const thread = reinterpret_cast<const NT_TIB*>(NtCurrentTeb());
  const auto here = reinterpret_cast<std::uintptr_t>(__builtin_frame_address(0));
  if (here - reinterpret_cast<std::uintptr_t>(thread->StackLimit) >= kRoom) return;

  // That was only the part that is committed so far.
  MEMORY_BASIC_INFORMATION region{};
  if (!VirtualQuery(&region, &region, sizeof(region))) return;
  const auto end = reinterpret_cast<std::uintptr_t>(region.AllocationBase);
  const std::uintptr_t size = reinterpret_cast<std::uintptr_t>(thread->StackBase) - end;
  if (here - end < std::min(kRoom, size / 2)) throw Error::WithLayer(ErrorCode::kMalformed);
}

}  // namespace Object::Remote
