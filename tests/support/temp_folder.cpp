#include "support/temp_folder.h"

#include <windows.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "zv/runtime/module.h"

namespace test {
namespace {

namespace fs = std::filesystem;

template <class Function>
Function* WineFunction(const wchar_t* module, const char* name) {
  void* const function = reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(module), name));
  if (!function) throw std::runtime_error("this test needs Wine to run Linux programs");
  return reinterpret_cast<Function*>(function);
}

}  // namespace

TempFolder::TempFolder() {
  static std::atomic<int> serial = 0;
  path_ = BaseString::FromFormat(L"%szv-%u-%d", (fs::temp_directory_path() / L"").c_str(),
                                 GetCurrentProcessId(), ++serial);
  fs::remove_all(path_.c_str());
  fs::create_directories(path_.c_str());
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  fs::remove_all(path_.c_str(), ignored);
}

void TempFolder::Write(const BaseString& name, const Binary& content) const {
  const fs::path path = PathOf(name).c_str();
  fs::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary);
  file.exceptions(std::ios::failbit | std::ios::badbit);
  file.write(reinterpret_cast<const char*>(content.data()), content.size());
}

BaseString TempFolder::CopyFromBuild(const BaseString& name) const {
  fs::copy_file(BuildFile(name).c_str(), PathOf(name).c_str());
  return PathOf(name);
}

Binary TempFolder::Read(const BaseString& name) const { return ReadWholeFile(PathOf(name)); }

void TempFolder::RunShell(const std::string& command) const {
  char* const folder =
      WineFunction<char*(const wchar_t*)>(L"kernel32", "wine_get_unix_file_name")(path_.c_str());
  const std::string script = "cd \"$0\" && " + command;
  const char* const arguments[] = {"/bin/sh", "-c", script.c_str(), folder, nullptr};
  const LONG status =
      WineFunction<LONG(const char* const*, int)>(L"ntdll", "__wine_unix_spawnvp")(arguments, TRUE);
  HeapFree(GetProcessHeap(), 0, folder);
  if (status != 0) throw std::runtime_error("failed: " + command);
}

BaseString BuildFile(const BaseString& name) {
  return fs::path(Module::GetFileName().c_str()).replace_filename(name.c_str()).c_str();
}

Binary ReadWholeFile(const BaseString& path) {
  std::ifstream file(fs::path(path.c_str()), std::ios::binary);
  file.exceptions(std::ios::failbit | std::ios::badbit);
  const auto size = static_cast<std::streamsize>(fs::file_size(path.c_str()));
  Binary content;
  file.read(reinterpret_cast<char*>(content.CtorPrepareWriting(size)), size);
  return content;
}

}  // namespace test
