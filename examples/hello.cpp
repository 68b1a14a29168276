#include <windows.h>

#include <cstdio>

#include "zv/encryption/hash.h"
#include "zv/runtime/create_object.h"

int main() {
  if (!LoadLibraryW(L"zvbase.dll")) return 1;  // From here on its classes can be created.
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
