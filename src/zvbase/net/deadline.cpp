#include "deadline.h"

#include <windows.h>

namespace Io::Net {
namespace {

std::uint32_t LeftUntil(std::uint64_t tick) {
  const std::uint64_t now = GetTickCount64();
  if (now >= tick) throw Error::FromSystemError(ERROR_TIMEOUT);
  return static_cast<std::uint32_t>(tick - now);
}

}  // namespace

Deadline Deadline::After(std::uint32_t milliseconds) {
  Deadline deadline;
  deadline.tick_ = GetTickCount64() + milliseconds;
  return deadline;
}

void Deadline::Check() const {
  if (tick_) LeftUntil(*tick_);
}

std::uint32_t Deadline::MillisecondsLeft() const { return tick_ ? LeftUntil(*tick_) : INFINITE; }

void Deadline::WaitFor(const FacePtr<Mt::Blocker>& blocker) const {
  if (!tick_) {
    blocker->Wait();
    return;
  }
  const auto timer = Object::CreateObject<Mt::TimeBasedBlocker>();
  timer->SetTimeout(MillisecondsLeft());
  const auto either = Object::CreateObject<Mt::MultiBlocker>();
  either->Add(blocker);
  either->Add(timer);
  either->Wait();
  if (!IsSameObject(either->GetFired().front(), blocker)) {
    throw Error::FromSystemError(ERROR_TIMEOUT);
  }
}

}  // namespace Io::Net
