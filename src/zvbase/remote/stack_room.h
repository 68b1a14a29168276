#pragma once

namespace Object::Remote {

/// Throws `ErrorCode::kMalformed` when the thread's stack is nearly used up. For the places where
/// the peer decides how deep the recursion goes.
void RequireStackRoom();

}  // namespace Object::Remote
