// Stands in for the help viewer: appends its folder and its command line to the file that the
// environment variable VIEWER_LOG names.

#include <windows.h>

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, char* /*arguments*/,
                   int /*show*/) {
  wchar_t log[MAX_PATH] = {};
  wchar_t folder[MAX_PATH] = {};
  GetEnvironmentVariableW(L"VIEWER_LOG", log, MAX_PATH);
  GetCurrentDirectoryW(MAX_PATH, folder);
  const HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, 0, nullptr);
  const wchar_t* const pieces[] = {folder, L"> ", GetCommandLineW()};
  for (const wchar_t* piece : pieces) {
    DWORD written = 0;
    WriteFile(file, piece, lstrlenW(piece) * sizeof(wchar_t), &written, nullptr);
  }
  return 0;
}
