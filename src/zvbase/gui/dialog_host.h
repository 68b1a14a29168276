#pragma once

#include <array>
#include <cstdint>
#include <exception>

#include "window.h"
#include "zv/framework/language.h"

namespace Gui {

/// The base of the library's dialogs. It ends a dialog when one of its handlers throws, when its
/// thread is interrupted, and when the session ends or another program cancels it.
class DialogImpl : public ATL::CDialogImpl {
 protected:
  DialogImpl();
  ~DialogImpl();

  /// Returns the value that ended the dialog: `IDCANCEL` for one of the messages that end every
  /// dialog, and 0 or -1 when Windows did not make it. Throws the interruption or, as an `Error`,
  /// the first thing that a handler threw.
  INT_PTR RunModal(const DLGTEMPLATE* dialog_template, HWND owner, LPARAM parameter = 0);

  /// The dialog's own handlers. What they throw from inside one another is dropped.
  virtual Answer OnMessage(const Message& message) = 0;

 private:
  class ModalWindowInterrupter;

  Answer ProcessWindowMessage(const Message& message) noexcept final;
  Answer CallHandlers(const Message& message);
  bool IsEndMessage(UINT id) const noexcept;
  void EndModal() noexcept;

  const std::array<UINT, 3> end_messages_;
  const FacePtr<ModalWindowInterrupter> interrupter_;
  const std::uint32_t* running_handlers_ = nullptr;  // Set for the time of `RunModal`.
  std::exception_ptr failure_;
  bool is_ending_ = false;
};

/// Registers the window classes of the common controls, once, and keeps their library loaded.
void LoadCommonControls();

/// A resource's bytes in the calling thread's language, else in any; null when there is none.
/// `size` may be null.
const void* FindLocalizedResource(const wchar_t* type, const wchar_t* name, std::uint32_t* size,
                                  HMODULE module) noexcept;

/// A text of the dialogs, as a table for `SelectLocalizedText`. All are in English only so far.
class DialogText {
 public:
  constexpr explicit DialogText(const wchar_t* english)
      : translations_{{LocalizedText::kEnglish, english}, {}} {}

  const wchar_t* Get() const noexcept { return SelectLocalizedText(translations_); }

 private:
  LocalizedText translations_[2];
};

}  // namespace Gui
