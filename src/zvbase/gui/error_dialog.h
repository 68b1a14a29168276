#pragma once

#include <windows.h>

#include "zv/runtime/error.h"

namespace Gui {

/// Does what `CommonDialogs::ShowError` promises.
void RunErrorDialog(const Error& error, HWND owner);

}  // namespace Gui
