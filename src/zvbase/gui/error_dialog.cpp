#include "error_dialog.h"

#include <commctrl.h>

#include <string>

#include "dialog_host.h"
#include "error_dialog_ids.h"

namespace Gui {
namespace {

constexpr DialogText kCodeHeader(L"Code");
constexpr DialogText kDescriptionHeader(L"Description");
constexpr DialogText kShowDetails(L"&Details >>");
constexpr DialogText kHideDetails(L"&Details <<");

enum Column { kCodeColumn, kDescriptionColumn };

/// Small numbers are known in decimal, all others in hexadecimal.
BaseString FormatCode(std::uint32_t code) {
  const auto number = static_cast<std::int32_t>(code);
  if (number >= -0xFFFF && number <= 1024) return BaseString::FromFormat(L"%d", number);
  return BaseString::FromFormat(code <= 0xFFFF ? L"0x%04x" : L"0x%08x", code);
}

/// An edit control breaks lines only at CR LF.
std::wstring WithCarriageReturns(const BaseString& text) {
  std::wstring result;
  for (const wchar_t character : text.view()) {
    if (character == L'\n') result += L'\r';
    result += character;
  }
  return result;
}

void AddColumn(const ATL::CWindow& list, Column index, int alignment, const DialogText& header) {
  LVCOLUMNW column{};
  column.mask = LVCF_FMT | LVCF_TEXT | LVCF_SUBITEM;
  column.fmt = alignment;
  column.pszText = const_cast<wchar_t*>(header.Get());
  column.iSubItem = index;
  list.Send(LVM_INSERTCOLUMNW, index, &column);
}

/// The first cell of a row inserts it.
void AddCell(const ATL::CWindow& list, std::size_t row, Column column, const BaseString& text) {
  LVITEMW item{};
  item.mask = LVIF_TEXT;
  item.iItem = static_cast<int>(row);
  item.iSubItem = column;
  item.pszText = const_cast<wchar_t*>(text.c_str());
  list.Send(column == kCodeColumn ? LVM_INSERTITEMW : LVM_SETITEMW, 0, &item);
}

class ErrorDialog final : public DialogImpl {
 public:
  explicit ErrorDialog(const Error& error) : error_(error) { LoadCommonControls(); }

  void Run(HWND owner) {
    const void* const resource =
        FindLocalizedResource(RT_DIALOG, MAKEINTRESOURCEW(IDD_ERROR), nullptr,
                              static_cast<HMODULE>(Module::GetInstance()));
    if (resource) RunModal(static_cast<const DLGTEMPLATE*>(resource), owner);
  }

 private:
  Answer OnMessage(const Message& message) override {
    if (message.id == WM_INITDIALOG) {
      Initialize();
      return FALSE;
    }
    if (message.id != WM_COMMAND) return std::nullopt;
    switch (LOWORD(message.wparam)) {
      case IDOK:
      case IDCANCEL:
        EndDialog(handle_, IDOK);
        return 0;
      case IDC_ERROR_DETAILS:
        ToggleDetails();
        return 0;
      default:
        return std::nullopt;
    }
  }

  void Initialize() {
    // The resource centres the dialog over an owner.
    if (!GetVisibleOwner()) PlaceAboveAllWindows();
    SetForegroundWindow(handle_);
    BringWindowToTop(handle_);

    GetChild(IDC_ERROR_ICON).SetIcon(LoadIconW(nullptr, IDI_HAND));
    full_height_ = HeightOf(GetWindowRect());
    GetChild(IDC_ERROR_TEXT).SetText(WithCarriageReturns(error_.Format()).c_str());
    ListLayers();
    ToggleDetails();
    ShowWindow(handle_, SW_RESTORE);
  }

  void PlaceAboveAllWindows() {
    const LONG style = GetWindowLongW(handle_, GWL_STYLE);
    SetWindowLongW(handle_, GWL_STYLE, style | DS_SYSMODAL | DS_MODALFRAME | DS_SETFOREGROUND);
    const RECT area = GetWorkArea();
    const RECT window = GetWindowRect();
    SetWindowPos(handle_, HWND_TOPMOST, area.left + (WidthOf(area) - WidthOf(window)) / 2,
                 area.top + (HeightOf(area) - HeightOf(window)) / 3, 0, 0, SWP_NOSIZE);
  }

  void ListLayers() {
    const CWindow list = GetChild(IDC_ERROR_LAYERS);
    AddColumn(list, kCodeColumn, LVCFMT_RIGHT, kCodeHeader);
    AddColumn(list, kDescriptionColumn, LVCFMT_LEFT, kDescriptionHeader);

    const std::size_t rows = error_.layers().size();
    list.Send(LVM_SETITEMCOUNT, rows);
    for (std::size_t row = 0; row < rows; ++row) {
      // A run of equal codes shows its code once, in its last row.
      const bool is_repeated = row + 1 < rows && GetCode(row + 1) == GetCode(row);
      AddCell(list, row, kCodeColumn, is_repeated ? BaseString() : FormatCode(GetCode(row)));
      AddCell(list, row, kDescriptionColumn, error_.GetDescription(row));
    }
    for (const Column column : {kCodeColumn, kDescriptionColumn}) {
      list.Send(LVM_SETCOLUMNWIDTH, column, LVSCW_AUTOSIZE_USEHEADER);
    }
  }

  std::uint32_t GetCode(std::size_t row) const {
    std::size_t layer = 0;
    return error_.TranslateIndex(row, layer) ? error_.layers()[layer].code : 0;
  }

  void ToggleDetails() {
    is_collapsed_ = !is_collapsed_;
    const CWindow list = GetChild(IDC_ERROR_LAYERS);
    RECT window = GetWindowRect();
    window.bottom = is_collapsed_ ? list.GetWindowRect().top : window.top + full_height_;
    EnableWindow(list.handle(), !is_collapsed_);
    Place(window, SWP_NOMOVE);
    GetChild(IDC_ERROR_DETAILS).SetText((is_collapsed_ ? kShowDetails : kHideDetails).Get());
  }

  const Error error_;
  int full_height_ = 0;
  bool is_collapsed_ = false;
};

}  // namespace

void RunErrorDialog(const Error& error, HWND owner) {
  if (!error.HasCode(ErrorCode::kSilent)) ErrorDialog(error).Run(owner);
}

}  // namespace Gui
