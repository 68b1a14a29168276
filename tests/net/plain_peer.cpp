// A peer of the TCP transport that knows only Winsock. It connects to the server on this machine's
// port that its first argument names, prints its socket's handle, so that the parent may hold the
// connection open beyond this process as Wine at times does, and greets the server. Once a line has
// come in, it sends frames and ends its process without closing its socket, with `ExitProcess`, or
// with `TerminateProcess` when its second argument is "terminate".
//
// Frame i holds the text "frame i". The exit code tells which step failed.

#include <winsock2.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int kFrames = 20;
constexpr std::uint32_t kNativeLayout = 0x5B481310;
constexpr std::uint32_t kHelloVersion = 2;
constexpr std::uint32_t kProtocolVersion = 2;

bool SendAll(SOCKET socket, const void* bytes, int size) {
  for (int done = 0; done < size;) {
    const int sent = send(socket, static_cast<const char*>(bytes) + done, size - done, 0);
    if (sent == SOCKET_ERROR) return false;
    done += sent;
  }
  return true;
}

bool ReceiveAll(SOCKET socket, void* bytes, int size) {
  for (int done = 0; done < size;) {
    const int received = recv(socket, static_cast<char*>(bytes) + done, size - done, 0);
    if (received <= 0) return false;
    done += received;
  }
  return true;
}

/// A frame as the transport writes it: its length, then its payload, in two writes.
bool SendFrame(SOCKET socket, const void* payload, std::uint32_t size) {
  return SendAll(socket, &size, sizeof(size)) && SendAll(socket, payload, static_cast<int>(size));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return 2;
  WSADATA data{};
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return 3;
  const SOCKET socket = ::socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in server{};
  server.sin_family = AF_INET;
  server.sin_port = htons(static_cast<u_short>(std::atoi(argv[1])));
  server.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(socket, reinterpret_cast<const sockaddr*>(&server), sizeof(server)) != 0) return 4;

  std::printf("%llu\n", static_cast<unsigned long long>(socket));
  std::fflush(stdout);

  const std::uint32_t hello[] = {kNativeLayout, kHelloVersion, kProtocolVersion,
                                 static_cast<std::uint32_t>(GetCurrentProcessId())};
  if (!SendFrame(socket, hello, sizeof(hello))) return 5;
  std::uint32_t answer[5] = {};
  if (!ReceiveAll(socket, answer, sizeof(answer))) return 6;
  char line[16];
  if (!std::fgets(line, sizeof(line), stdin)) return 7;

  for (int index = 0; index < kFrames; ++index) {
    char text[16];
    const int size = std::snprintf(text, sizeof(text), "frame %d", index);
    if (!SendFrame(socket, text, static_cast<std::uint32_t>(size))) return 8;
  }
  if (argc > 2 && std::strcmp(argv[2], "terminate") == 0) TerminateProcess(GetCurrentProcess(), 0);
  ExitProcess(0);
}
