// Stands in for the help viewer: appends to the file that the environment variable VIEWER_LOG names
// its own path, its current folder, its command line and the arguments that Windows reads in that,
// a line each.

#include <windows.h>
// After <windows.h>, which it needs and does not include.
#include <shellapi.h>

int WINAPI WinMain(HINSTANCE /*instance*/, HINSTANCE /*previous*/, char* /*arguments*/,
                   int /*show*/) {
  wchar_t log[MAX_PATH] = {};
  wchar_t program[MAX_PATH] = {};
  wchar_t folder[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"VIEWER_LOG", log, MAX_PATH)) return 0;
  GetModuleFileNameW(nullptr, program, MAX_PATH);
  GetCurrentDirectoryW(MAX_PATH, folder);
  int count = 0;
  wchar_t** const arguments = CommandLineToArgvW(GetCommandLineW(), &count);

  const HANDLE file = CreateFileW(log, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, 0, nullptr);
  const auto write_line = [file](const wchar_t* text) {
    DWORD written = 0;
    WriteFile(file, text, lstrlenW(text) * sizeof(wchar_t), &written, nullptr);
    WriteFile(file, L"\n", sizeof(wchar_t), &written, nullptr);
  };
  write_line(program);
  write_line(folder);
  write_line(GetCommandLineW());
  for (int i = 0; i < count; ++i) write_line(arguments[i]);
  CloseHandle(file);
  LocalFree(arguments);
  return 0;
}
