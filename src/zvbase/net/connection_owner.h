#pragma once

#include <cstdint>

#include "zv/net/tcp.h"

namespace Io::Net::Tcp {

/// The id of the process of this machine that holds the other end of `socket`; 0 when that is not
/// known, because the peer is on another machine or Windows does not say.
std::uint32_t FindPeerProcess(Socket& socket);

}  // namespace Io::Net::Tcp
