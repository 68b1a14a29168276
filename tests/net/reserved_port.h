#pragma once

#include <winsock2.h>

#include "zv/net/tcp.h"
#include "zv/runtime/unique_handle.h"

namespace test {

/// A loopback port on which nobody listens, and that Windows gives to no one else meanwhile.
/// Servers can still be made on it, because they too reuse addresses.
class ReservedPort {
 public:
  ReservedPort() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    socket_ = Socket(WSASocketW(AF_INET, SOCK_STREAM, 0, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT));
    const BOOL on = TRUE;
    sockaddr_in native{};
    native.sin_family = AF_INET;
    native.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    int size = sizeof(native);
    if (setsockopt(socket_.get(), SOL_SOCKET, SO_REUSEADDR, reinterpret_cast<const char*>(&on),
                   sizeof(on)) ||
        bind(socket_.get(), reinterpret_cast<sockaddr*>(&native), size) ||
        getsockname(socket_.get(), reinterpret_cast<sockaddr*>(&native), &size)) {
      throw Error::FromSocketError();
    }
    number_ = ntohs(native.sin_port);
  }

  SOCKET socket() const { return socket_.get(); }
  std::uint32_t number() const { return number_; }
  Io::Net::Tcp::Address address() const { return {INADDR_LOOPBACK, number_}; }
  BaseString PortName(const wchar_t* protocol) const {
    return BaseString::FromFormat(L"%s|127.0.0.1:%u", protocol, number_);
  }

 private:
  using Socket = UniqueHandle<SOCKET, closesocket>;

  Socket socket_;
  std::uint32_t number_ = 0;
};

}  // namespace test
