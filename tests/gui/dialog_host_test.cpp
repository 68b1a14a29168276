/*
 * Checks how modal dialogs run and end: what marks them, which messages and interruptions close
 * them, and how an exception from a message handler reaches the code that opened the dialog. What
 * holds for any dialog is tried on the library's own two. Exceptions are tried on a bare dialog
 * that posts itself the message for its first step; later steps run only when an earlier one sends
 * or posts theirs.
 */
#include "zvbase/gui/dialog_host.h"

#include <commctrl.h>

#include <stdexcept>

#include "open_dialog.h"

namespace test {
namespace {

/// The library's two dialogs.
const std::function<std::int64_t()> kLibraryDialogs[] = {
    [] { return Dialogs()->MessageBox(nullptr, L"text", L"caption", MB_YESNO); },
    [] {
      // ShowError gives no answer, so IDNO is returned to let both dialogs be checked against one
      // value.
      Dialogs()->ShowError(Error::WithLayer(5), nullptr);
      return IDNO;
    },
};

/// A dialog that runs a step of its script for each `WM_APP + step`.
class ScriptedDialog final : public Gui::DialogImpl {
 public:
  using Step = std::function<void(HWND)>;

  /// Runs the first step as soon as the dialog is open.
  static INT_PTR Run(const std::vector<Step>& steps) {
    // Windows wants the template aligned to a DWORD and followed by menu, class and title, where a
    // zero word means none.
    const struct alignas(DWORD) {
      DLGTEMPLATE header;
      WORD menu_class_and_title[3];
    } empty = {{WS_POPUP, 0, 0, 0, 0, 10, 10}, {}};
    return ScriptedDialog(steps).RunModal(&empty.header, nullptr);
  }

 private:
  explicit ScriptedDialog(const std::vector<Step>& steps) : steps_(steps) {}

  Answer OnMessage(const Message& message) override {
    if (message.id == WM_INITDIALOG) PostMessageW(handle(), WM_APP, 0, 0);
    // Comes when the dialog is already closing, so this error must never replace the one that
    // ended it.
    if (message.id == WM_DESTROY) throw Error::WithLayer(ERROR_INVALID_STATE, L"late");
    // Messages below WM_APP wrap to huge numbers and are left out as well: 0x110 - 0x8000 is
    // 0xFFFF8110.
    if (message.id - WM_APP >= steps_.size()) return std::nullopt;
    steps_[message.id - WM_APP](handle());
    return 0;
  }

  // A reference, so the steps must outlive the dialog; Run returns only after the modal loop has
  // ended.
  const std::vector<Step>& steps_;
};

bool IsAnyDialogRunning() {
  const Value value = GetCurrentThreadValue(L"TID_ModalLoopRecurseControl");
  return !value.empty() && value.GetFace();
}

TEST(DialogHost, DialogsAreMarkedAndUseVersion6OfTheControls) {
  for (const auto& show : kLibraryDialogs) {
    const OpenDialog dialog(show);
    HWND marker = nullptr;
    // Each search goes on behind the window found last, so other edit controls are passed over.
    do {
      marker = FindWindowExW(dialog.window(), marker, L"EDIT", nullptr);
    } while (marker && TextOf(marker) != L"QSZV:HidCt564");
    // Exactly WS_CHILD, so the marker is not visible.
    EXPECT_EQ(StyleOf(marker), static_cast<DWORD>(WS_CHILD));

    // Earlier versions do not know this message, and the test program has no manifest.
    SIZE ideal{};
    EXPECT_TRUE(Button_GetIdealSize(dialog.Controls(L"BUTTON").front(), &ideal));
  }
  // The counter-check: a button made outside a dialog does not know the message.
  const TestWindow window;
  const HWND old_button = CreateWindowW(L"BUTTON", L"x", WS_CHILD, 0, 0, 9, 9, window.handle(),
                                        nullptr, nullptr, nullptr);
  SIZE ideal{};
  EXPECT_FALSE(Button_GetIdealSize(old_button, &ideal));
}

TEST(DialogHost, ThreeMessagesEndEveryDialog) {
  for (const UINT message : {UINT{WM_ENDSESSION}, RegisterWindowMessageW(L"QSHome::LogoffMessage"),
                             RegisterWindowMessageW(L"QSZV::CancelDialog")}) {
    for (const auto& show : kLibraryDialogs) {
      // A posted message passes through the message loop, while a sent one goes straight to the
      // window procedure, so each has to be handled on its own path.
      for (const auto deliver : {PostMessageW, SendNotifyMessageW}) {
        const OpenDialog dialog(show);
        deliver(dialog.window(), message, 0, 0);
        EXPECT_EQ(dialog.Result(), IDNO) << message;
      }
    }
  }
}

TEST(DialogHost, AnInterruptionEndsTheDialogAndIsThrownOnce) {
  const auto thread = Mt::CurrentThread::Get();
  for (const auto& show : kLibraryDialogs) {
    const OpenDialog waiting(show);
    waiting.Interrupt();
    EXPECT_EQ(CodeOf([&] { waiting.Result(); }), ErrorCode::kInterrupted);
    EXPECT_FALSE(IsWindow(waiting.window()));

    // Interrupted before the dialog is opened, the call must throw as well, and throwing uses the
    // interruption up.
    thread->GetThread()->Interrupt();
    EXPECT_EQ(CodeOf(show), ErrorCode::kInterrupted);
    EXPECT_FALSE(thread->IsInterrupted());
  }
}

TEST(DialogHost, TheFirstThingThatAHandlerThrowsReachesTheCaller) {
  // All layers are compared, so the error must arrive whole and not just with its code.
  Error thrown = Error::FromSystemError(ERROR_DISK_FULL, L"saving");
  EXPECT_EQ(ErrorOf([&] { ScriptedDialog::Run({[&](HWND) { throw thrown; }}); }).layers(),
            thrown.layers());
  EXPECT_EQ(TextCodeOf([] { ScriptedDialog::Run({[](HWND) { throw std::range_error("far"); }}); }),
            L"exception(far)");
  EXPECT_EQ(TextCodeOf([] { ScriptedDialog::Run({[](HWND) { throw 1; }}); }), L"exception");
}

// The first step sends the second, which throws 1 while the first is still running, and then posts
// the third, which throws 2. The caller gets 2, so the nested error neither ended the dialog nor
// was kept.
TEST(DialogHost, WhatANestedHandlerThrowsIsDropped) {
  const std::vector<ScriptedDialog::Step> steps = {
      [](HWND window) {
        SendMessageW(window, WM_APP + 1, 0, 0);
        PostMessageW(window, WM_APP + 2, 0, 0);
      },
      [](HWND) { throw Error::WithLayer(1); },
      [](HWND) { throw Error::WithLayer(2); },
  };
  EXPECT_EQ(CodeOf([&] { ScriptedDialog::Run(steps); }), 2u);
}

// The inner error reaches the inner caller only. The outer dialog still counts as running after it
// and then fails with its own error.
TEST(DialogHost, ADialogInsideAHandlerHasItsOwnFailures) {
  const auto run_inner = [](HWND) {
    EXPECT_EQ(CodeOf([] { ScriptedDialog::Run({[](HWND) { throw Error::WithLayer(1); }}); }), 1u);
    EXPECT_TRUE(IsAnyDialogRunning());
    throw Error::WithLayer(2);
  };
  EXPECT_EQ(CodeOf([&] { ScriptedDialog::Run({run_inner}); }), 2u);
  EXPECT_FALSE(IsAnyDialogRunning());
}

}  // namespace
}  // namespace test
