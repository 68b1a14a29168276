#include "dialog_host.h"

#include <commctrl.h>

#include <algorithm>
#include <atomic>

#include "modal_loop_recurse_control.h"
#include "zv/framework/thread.h"
#include "zv/gui/common_dialogs.h"
#include "zv/runtime/critical_section.h"
#include "zv/runtime/impl.h"
#include "zvbase/runtime/activation_context.h"

namespace Gui {
namespace {

/// The creation parameter of the hidden window that marks a dialog as ours.
constexpr std::uintptr_t kMarkerParameter = 0x76ADF1;

}  // namespace

/// Wakes the modal loop, so that the dialog looks for the interruption.
class DialogImpl::ModalWindowInterrupter : public Faces<Mt::CurrentThread::Interrupter> {
 public:
  void SetWindow(HWND window) { window_ = window; }

  void Interrupt() override {
    // A window that is still to be made finds the interruption at its first message.
    if (const HWND window = window_; IsWindow(window)) PostMessageW(window, WM_NULL, 0, 0);
  }

 private:
  std::atomic<HWND> window_ = nullptr;
};

DialogImpl::DialogImpl()
    : end_messages_{WM_ENDSESSION, RegisterWindowMessageW(kLogoffMessage),
                    RegisterWindowMessageW(kCancelDialogMessage)},
      interrupter_(Make<ModalWindowInterrupter>()) {}

DialogImpl::~DialogImpl() = default;

INT_PTR DialogImpl::RunModal(const DLGTEMPLATE* dialog_template, HWND owner, LPARAM parameter) {
  const auto thread = Mt::CurrentThread::Get();
  const FacePtr<BaseFace> registration = thread->AddInterrupter(interrupter_);
  failure_ = nullptr;

  running_handlers_ = ModalLoopRecurseControl::PushLoop();
  const INT_PTR result = DoModal(dialog_template, owner, parameter);
  running_handlers_ = nullptr;
  ModalLoopRecurseControl::PopLoop();

  thread->CheckInterrupt();
  try {
    if (failure_) std::rethrow_exception(failure_);
  } catch (...) {
    throw Error::FromCurrentException();
  }
  return result;
}

DialogImpl::Answer DialogImpl::ProcessWindowMessage(const Message& message) noexcept {
  Answer answer;
  bool has_failed = false;
  try {
    answer = CallHandlers(message);
    if (Mt::CurrentThread::Get()->IsInterrupted()) throw Error::WithLayer(ErrorCode::kInterrupted);
  } catch (...) {
    has_failed = !failure_ && *running_handlers_ == 0;
    if (has_failed) failure_ = std::current_exception();
  }
  if (has_failed || IsEndMessage(message.id)) EndModal();
  return answer;
}

DialogImpl::Answer DialogImpl::CallHandlers(const Message& message) {
  ModalLoopRecurseControl::EnterMessage();
  const ScopeExit leave([] { IgnoreFailure(ModalLoopRecurseControl::LeaveMessage); });
  if (message.id == WM_INITDIALOG) {
    interrupter_->SetWindow(handle_);
    CreateChild(L"EDIT", kDialogMarker, 0, 0, WS_EX_CLIENTEDGE,
                reinterpret_cast<void*>(kMarkerParameter));
  } else if (message.id == WM_NCDESTROY) {
    interrupter_->SetWindow(nullptr);
  }
  return OnMessage(message);
}

bool DialogImpl::IsEndMessage(UINT id) const noexcept {
  // A registration that failed has left a 0, which is also `WM_NULL`.
  return id != 0 && std::count(end_messages_.begin(), end_messages_.end(), id) != 0;
}

void DialogImpl::EndModal() noexcept {
  // `EndDialog` sends messages, whose handlers may fail in their turn.
  if (std::exchange(is_ending_, true)) return;
  EndDialog(handle_, IDCANCEL);
  is_ending_ = false;
}

void LoadCommonControls() {
  static CriticalSection mutex;  // Guards library.
  static HMODULE library = nullptr;

  const std::lock_guard lock(mutex);
  if (library) return;
  library = LoadIsolatedLibrary(L"comctl32.dll").Detach();
  if (const auto init = FindFunction<decltype(InitCommonControls)>(library, "InitCommonControls")) {
    init();
  }
}

const void* FindLocalizedResource(const wchar_t* type, const wchar_t* name, std::uint32_t* size,
                                  HMODULE module) noexcept {
  HRSRC resource = FindResourceExW(module, type, name, static_cast<WORD>(Module::GetLanguageId()));
  if (!resource) resource = FindResourceW(module, name, type);
  const HGLOBAL loaded = resource ? LoadResource(module, resource) : nullptr;
  if (!loaded) return nullptr;
  if (size) *size = SizeofResource(module, resource);
  return LockResource(loaded);
}

}  // namespace Gui
