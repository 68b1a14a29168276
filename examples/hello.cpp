#include <windows.h>

#include <cstdio>

#include "zv/encryption/hash.h"
#include "zv/runtime/create_object.h"

int main() {
  // Windows looks for it, and for the DLLs that it needs, beside the program first. Once it is
  // loaded, its classes can be created.
  if (!LoadLibraryW(L"zvbase.dll")) {
    const DWORD code = GetLastError();
    std::fprintf(stderr, "cannot load zvbase.dll: %ls (Windows error %lu)\n",
                 Error::FromSystemError(code).Format().c_str(), code);
    return 1;
  }
  try {
    const auto hash = Object::CreateObject<Encryption::Hash>(L"CID_Encryption::SHA256Hash");
    hash->Write(Binary("abc", 3));
    hash->Terminate();
    for (const std::uint8_t byte : hash->Get()) std::printf("%02x", byte);
    std::puts("");
  } catch (const Error& error) {
    std::fprintf(stderr, "%ls\n", error.Format().c_str());
    return 1;
  }
}
