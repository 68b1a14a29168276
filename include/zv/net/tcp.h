#pragma once

// TCP over IPv4. A failure of Winsock throws its code, as `Error::FromSocketError` makes it.

#include <cstdint>

#include "zv/net/socket.h"
#include "zv/runtime/base_string.h"

namespace Io::Net::Tcp {

/// In host byte order.
struct Address {
  /// For a server: all interfaces.
  static constexpr std::uint32_t kAny = 0;
  static constexpr std::uint32_t kLoopback = 0x7F000001;

  bool operator==(const Address&) const = default;

  std::uint32_t ip = kAny;
  /// Only the low 16 bits are used.
  std::uint32_t port = 0;
};

/// `Write` returns when Winsock has every byte, and they are sent without delay. `Read` gives at
/// most 8192 bytes. `Terminate` ends the sending direction only.
struct Socket : Net::Socket {
  using Base = Net::Socket;
  static constexpr wchar_t kId[] = L"IID_Io::Net::Tcp::Socket";

  virtual Address GetLocalAddress() = 0;
  virtual Address GetPeerAddress() = 0;
};

/// Listens until it is released. For one thread at a time.
struct Server : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::Net::Tcp::Server";

  struct Creator;

  /// Waits for the next client.
  virtual FacePtr<Socket> Accept() = 0;
};

struct Server::Creator : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::Net::Tcp::Server::Creator";
  static constexpr wchar_t kClassId[] = L"CID_Io::Net::Tcp::Server_Creator";

  /// Throws "svr-alr-exists(%d)" while any process of the machine has a `Server` on that port.
  virtual FacePtr<Server> Create(Address address) = 0;
};

/// Shared while anybody holds it, and for any thread.
struct Client : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::Net::Tcp::Client";
  static constexpr wchar_t kClassId[] = L"CID_Io::Net::Tcp::Client";

  /// Waits for as long as Windows keeps trying.
  virtual FacePtr<Socket> Connect(Address address) = 0;
};

/// Shared while anybody holds it, and for any thread.
struct Resolver : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::Net::Tcp::Resolver";
  static constexpr wchar_t kClassId[] = L"CID_Io::Net::Tcp::Resolver";

  /// From "host:port", where the host is a name, dotted decimals, or empty for `Address::kAny`.
  /// Throws "bad-ip(%s)" without the ":". Looking a name up cannot be interrupted.
  virtual Address Resolve(const BaseString& text) = 0;
};

}  // namespace Io::Net::Tcp
