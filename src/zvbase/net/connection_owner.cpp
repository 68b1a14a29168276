#include "connection_owner.h"

#include <winsock2.h>
// After <winsock2.h>, which it needs.
#include <iphlpapi.h>

#include <atomic>
#include <vector>

namespace Io::Net::Tcp {
namespace {

/// The table grows when connections are made between asking for its size and reading it, and on a
/// busy machine it does so every time: each read asks for room to spare.
constexpr int kAttempts = 8;
constexpr DWORD kSpareRows = 64;

/// Cleared once the system has listed our own end of a connection without its owner. Some systems
/// name no owners, and may take seconds to make the table when many processes hold sockets.
std::atomic<bool> g_names_owners = true;

bool IsAt(DWORD ip, DWORD port, Address address) {
  // Only the low 16 bits of a port are set.
  return ip == htonl(address.ip) && static_cast<u_short>(port) == htons(address.port);
}

/// Empty when the system cannot say.
std::vector<DWORD> GetConnectionTable() {
  std::vector<DWORD> table;
  DWORD size = 0;
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    const DWORD result = GetExtendedTcpTable(table.data(), &size, FALSE, AF_INET,
                                             TCP_TABLE_OWNER_PID_CONNECTIONS, 0);
    if (result == NO_ERROR && !table.empty()) return table;
    if (result != ERROR_INSUFFICIENT_BUFFER && result != NO_ERROR) break;
    size += size / 2 + kSpareRows * sizeof(MIB_TCPROW_OWNER_PID);
    table.resize(size / sizeof(DWORD) + 1);
  }
  return {};
}

}  // namespace

std::uint32_t FindPeerProcess(Socket& socket) {
  if (!g_names_owners) return 0;
  const Address local = socket.GetLocalAddress();
  const Address peer = socket.GetPeerAddress();
  const std::vector<DWORD> table = GetConnectionTable();
  if (table.empty()) return 0;

  std::uint32_t owner = 0;
  const auto* const rows = reinterpret_cast<const MIB_TCPTABLE_OWNER_PID*>(table.data());
  for (DWORD index = 0; index < rows->dwNumEntries; ++index) {
    const MIB_TCPROW_OWNER_PID& row = rows->table[index];
    if (IsAt(row.dwLocalAddr, row.dwLocalPort, peer) &&
        IsAt(row.dwRemoteAddr, row.dwRemotePort, local)) {
      owner = row.dwOwningPid;
    } else if (IsAt(row.dwLocalAddr, row.dwLocalPort, local) &&
               IsAt(row.dwRemoteAddr, row.dwRemotePort, peer) && row.dwOwningPid == 0) {
      g_names_owners = false;
    }
  }
  return owner;
}

}  // namespace Io::Net::Tcp
