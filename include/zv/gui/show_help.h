#pragma once

#include <cstdint>
#include <vector>

#include "zv/runtime/base_string.h"
#include "zv/runtime/face_ptr.h"

namespace Gui {

/// Something that a property sheet offers to its user. Through a proxy these throw "not-impl".
struct PropertySheetExtension : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Gui::PropertySheetExtension";

  /// The pages that it adds to the sheet.
  virtual std::vector<FacePtr<BaseFace>> GetPages() = 0;
  /// Does what the user has asked it for. `owner` is an `HWND` or null.
  virtual void Invoke(void* owner) = 0;
  virtual bool IsAvailable() = 0;
};

/// Starts the HTML help viewer.
///
/// It adds no pages and is always available. `Invoke` shows the default help file in the process
/// whose remote call the thread is serving, or in this one when it serves none.
struct ShowHelp : PropertySheetExtension {
  using Base = PropertySheetExtension;
  static constexpr wchar_t kId[] = L"IID_Gui::ShowHelp";
  static constexpr wchar_t kClassId[] = L"CID_Gui::ShowHelp";

  /// `location` is a file name, perhaps followed by "::" and a page; empty, it means
  /// "qshome.chm". `topic` may be null. The file is taken from "mui\<language>" beside the library,
  /// else from "mui\0409"; language 0 is the thread's. `owner` and `reserved` have no effect.
  ///
  /// Nothing is started for a text with a double quote, or for a file that ".." leads out of its
  /// folder. Neither that nor any other failure is reported.
  virtual void Show(void* owner, const BaseString& location, std::uint32_t reserved,
                    const wchar_t* topic, std::uint16_t language_id) = 0;
};

}  // namespace Gui
