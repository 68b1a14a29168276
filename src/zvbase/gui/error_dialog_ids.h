#pragma once

// Macros, because the resource compiler reads them too.
#define IDD_ERROR 5000
#define IDC_ERROR_LAYERS 5000
#define IDC_ERROR_DETAILS 5001
#define IDC_ERROR_TEXT 5002
#define IDC_ERROR_ICON 5003
