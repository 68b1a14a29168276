// Finds infzv2.dll for the delay loader. Nothing here may call into infzv2.

#include <windows.h>
// After <windows.h>, which it needs and does not include.
#include <delayimp.h>

#include <optional>
#include <string>
#include <string_view>

#include "activation_context.h"
#include "zv/runtime/module.h"

namespace {

constexpr DWORD kPathLength = 1280;
constexpr wchar_t kLibPathsKey[] = L"SOFTWARE\\Quillamor Suite ZV\\LibPaths";

std::wstring GetModuleFolder() {
  wchar_t path[kPathLength];
  const std::wstring_view file(
      path, GetModuleFileNameW(static_cast<HMODULE>(Module::GetInstance()), path, kPathLength));
  const std::size_t slash = file.rfind(L'\\');
  return std::wstring(file.substr(0, slash == std::wstring_view::npos ? 0 : slash));
}

std::wstring GetRegisteredFolder() {
  UniqueHandle<HKEY, RegCloseKey> key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kLibPathsKey, 0, KEY_READ, key.Receive())) return {};
  // One character more than may be read, since the value need not end with a NUL.
  wchar_t folder[kPathLength + 1] = {};
  DWORD size = kPathLength * sizeof(wchar_t);
  DWORD type = REG_NONE;
  const LSTATUS status =
      RegQueryValueExW(key.get(), nullptr, nullptr, &type, reinterpret_cast<BYTE*>(folder), &size);
  return status == ERROR_SUCCESS && type == REG_SZ ? folder : L"";
}

std::optional<std::wstring> ProbeFolder(const std::wstring& file_name, std::wstring path) {
  if (path.empty()) return std::nullopt;
  if (!path.ends_with(L'\\')) path += L'\\';
  path += file_name;
  if (path.size() >= kPathLength || GetFileAttributesW(path.c_str()) == INVALID_FILE_ATTRIBUTES) {
    return std::nullopt;
  }
  return path;
}

std::wstring FindInfraLibrary(const char* import_name) {
  wchar_t name[MAX_PATH] = {};
  MultiByteToWideChar(CP_ACP, 0, import_name, -1, name, MAX_PATH - 1);
  if (auto beside_module = ProbeFolder(name, GetModuleFolder())) return *beside_module;
  return ProbeFolder(name, GetRegisteredFolder()).value_or(name);
}

/// Null makes the delay loader go on with the normal search.
FARPROC WINAPI DelayLoadHook(unsigned notification, DelayLoadInfo* info) {
  if (notification != dliNotePreLoadLibrary) return nullptr;
  const std::wstring path = FindInfraLibrary(info->szDll);
  return reinterpret_cast<FARPROC>(
      LoadIsolatedLibrary(path.c_str(), LOAD_WITH_ALTERED_SEARCH_PATH).Detach());
}

}  // namespace

// NOLINTNEXTLINE(bugprone-reserved-identifier): the name that the delay loader looks for.
PfnDliHook __pfnDliNotifyHook2 = &DelayLoadHook;
