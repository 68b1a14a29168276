// Serves every class of this process, to anybody who can connect, until standard input ends:
//
//   serve "Remote::PROTOCOL_TCP|127.0.0.1:5000"

#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include <cstdio>

#include "zv/remote/server.h"

int wmain(int argc, wchar_t** argv) {
  if (argc != 2) {
    std::fputs("usage: serve PORT-NAME\n", stderr);
    return 2;
  }
  for (std::FILE* stream : {stdin, stdout}) _setmode(_fileno(stream), _O_BINARY);
  try {
    if (!LoadLibraryW(L"zvbase.dll")) throw Error::FromLastError(L"zvbase.dll");
    // The server runs on threads of its own, and stops when it is released.
    const auto server = Object::CreateObject<BaseFace>(Object::Remote::ServerName(argv[1]));
    std::puts("ready");
    std::fflush(stdout);
    while (std::getchar() != EOF) {
    }
  } catch (const Error& error) {
    std::fprintf(stderr, "serve: %s\n", NarrowString::FromWide(error.Format().c_str()).c_str());
    return 1;
  }
  return 0;
}
