#include "zv/gui/common_dialogs.h"

#include <optional>

#include "error_dialog.h"
#include "factories.h"
#include "message_box.h"
#include "zv/remote/proxy_impl.h"
#include "zv/remote/stub_impl.h"

#undef MessageBox

namespace Gui {
namespace {

using Object::Remote::ReadValue;

enum Method : std::uint32_t { kShowError = 1, kMessageBox, kMsgBox };

/// Absent for a box without a check box.
using CheckBoxState = std::optional<bool>;

class CommonDialogsProxyImpl
    : public Object::Remote::ProxyImpl<CommonDialogs, CommonDialogsProxyImpl> {
 public:
  void ShowError(const Error& error, void* owner) override {
    Forward(kShowError, &CommonDialogs::ShowError, error, owner);
  }

  std::int32_t MessageBox(void* owner, const BaseString& text, const BaseString& caption,
                          std::uint32_t flags) override {
    return Forward(kMessageBox, &CommonDialogs::MessageBox, owner, text, caption, flags);
  }

  std::int32_t MsgBox(void* owner, const BaseString& caption, const BaseString& text,
                      void* /*icon*/, const std::vector<BaseString>& buttons, std::uint32_t flags,
                      bool* checked, const BaseString& check_box_text) override {
    void* const no_icon = nullptr;
    CallReadArchive results =
        CallMethod(kMsgBox, owner, caption, text, no_icon, buttons, flags,
                   checked ? CheckBoxState(*checked) : std::nullopt, check_box_text);
    const auto button = ReadValue<std::int32_t>(results);
    const auto state = ReadValue<CheckBoxState>(results);
    if (checked && state) *checked = *state;
    return button;
  }
};

class CommonDialogsStubImpl
    : public Object::Remote::StubImpl<CommonDialogs, CommonDialogsStubImpl> {
 public:
  void Dispatch(std::uint32_t method, CallReadArchive& in, CallWriteArchive& out) override {
    switch (method) {
      case kShowError:
        return Serve(&CommonDialogs::ShowError, in, out);
      case kMessageBox:
        return Serve(&CommonDialogs::MessageBox, in, out);
      case kMsgBox:
        return ServeMsgBox(in, out);
      default:
        return;
    }
  }

 private:
  void ServeMsgBox(CallReadArchive& in, CallWriteArchive& out) const {
    void* const owner = ReadValue<void*>(in);
    const auto caption = ReadValue<BaseString>(in);
    const auto text = ReadValue<BaseString>(in);
    void* const icon = ReadValue<void*>(in);
    const auto buttons = ReadValue<std::vector<BaseString>>(in);
    const auto flags = ReadValue<std::uint32_t>(in);
    auto state = ReadValue<CheckBoxState>(in);
    const auto check_box_text = ReadValue<BaseString>(in);

    const std::int32_t button = object().MsgBox(owner, caption, text, icon, buttons, flags,
                                                state ? &*state : nullptr, check_box_text);
    Object::Remote::WriteValues(out, button, state);
  }
};

class CommDlgFactory : public Object::TableFactory<CommonDialogs> {
 public:
  CommDlgFactory() {
    OfferSelf<CommonDialogs>();
    OfferRemote<CommonDialogsProxyImpl, CommonDialogsStubImpl>();
  }

  void ShowError(const Error& error, void* owner) override {
    RunErrorDialog(error, static_cast<HWND>(owner));
  }

  std::int32_t MessageBox(void* owner, const BaseString& text, const BaseString& caption,
                          std::uint32_t flags) override {
    return RunStandardMsgBox(static_cast<HWND>(owner), text, caption, flags);
  }

  std::int32_t MsgBox(void* owner, const BaseString& caption, const BaseString& text, void* icon,
                      const std::vector<BaseString>& buttons, std::uint32_t flags, bool* checked,
                      const BaseString& check_box_text) override {
    return RunMsgBox({static_cast<HWND>(owner), caption, text, static_cast<HICON>(icon), buttons,
                      flags, checked, check_box_text});
  }
};

}  // namespace

FacePtr<BaseFace> MakeCommonDialogsFactory() { return Object::MakeFactory<CommDlgFactory>(); }

}  // namespace Gui
