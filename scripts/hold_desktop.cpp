// Wine closes its desktop a second after the last program that used it, and a program that starts
// just then finds none. This one keeps it open until the prefix is stopped.

#include <windows.h>

#include <cstdio>

int main() {
  GetDesktopWindow();
  std::puts("ready");
  std::fflush(stdout);
  Sleep(INFINITE);
}
