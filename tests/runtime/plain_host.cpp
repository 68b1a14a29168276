// Loads the DLL that its argument names, and prints where infzv2.dll came from.

#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2 || !LoadLibraryA(argv[1])) {
    std::puts("not loaded");
    return 1;
  }
  char path[MAX_PATH] = {};
  GetModuleFileNameA(GetModuleHandleA("infzv2.dll"), path, MAX_PATH);
  std::puts(path);
}
