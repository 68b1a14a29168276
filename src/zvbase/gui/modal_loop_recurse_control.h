#pragma once

#include <cstdint>

/// Counts, for each modal dialog that runs on the calling thread, the message handlers that are in
/// progress. The counters are the per-thread value "TID_ModalLoopRecurseControl".
namespace ModalLoopRecurseControl {

/// Adds an innermost counter, which starts at 0 and stays in its place until `PopLoop`.
const std::uint32_t* PushLoop();
void PopLoop();

/// These two change the innermost counter, if there is one.
void EnterMessage();
void LeaveMessage();

}  // namespace ModalLoopRecurseControl
