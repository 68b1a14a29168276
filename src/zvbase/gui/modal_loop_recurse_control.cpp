#include "modal_loop_recurse_control.h"

#include <deque>

#include "zv/framework/thread.h"
#include "zv/runtime/impl.h"

namespace ModalLoopRecurseControl {
namespace {

constexpr wchar_t kValueName[] = L"TID_ModalLoopRecurseControl";

struct Tls : Faces<BaseFace> {
  std::deque<std::uint32_t> counters;  // Never empty while the thread's value holds it.
};

FacePtr<Tls> FindTls() {
  const Value value = GetCurrentThreadValue(kValueName);
  if (value.type() != Value::Type::kObject) return nullptr;
  return FacePtr(dynamic_cast<Tls*>(value.GetFace().get()));
}

}  // namespace

const std::uint32_t* PushLoop() {
  FacePtr<Tls> tls = FindTls();
  const bool is_outermost = !tls;
  if (is_outermost) tls = Make<Tls>();
  const std::uint32_t& counter = tls->counters.emplace_back(0);
  if (is_outermost) SetCurrentThreadValue(kValueName, Value(FacePtr<BaseFace>(tls)));
  return &counter;
}

void PopLoop() {
  const FacePtr<Tls> tls = FindTls();
  if (!tls) return;
  if (tls->counters.size() == 1) SetCurrentThreadValue(kValueName, Value(FacePtr<BaseFace>()));
  tls->counters.pop_back();
}

void EnterMessage() {
  if (const FacePtr<Tls> tls = FindTls()) ++tls->counters.back();
}

void LeaveMessage() {
  if (const FacePtr<Tls> tls = FindTls()) --tls->counters.back();
}

}  // namespace ModalLoopRecurseControl
