/*
 * Makes a session blocker that is already subscribed when returned.
 */
#pragma once

#include "zv/system/session.h"

namespace System {

FacePtr<Session::Blocker> MakeSessionBlocker(const FacePtr<Session>& session);

}  // namespace System
