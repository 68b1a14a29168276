#pragma once

#include "ssl_library.h"
#include "zv/net/ssl.h"

namespace Io::Net::Ssl {

/// Runs the handshake over `transport`. The socket keeps `context` alive.
FacePtr<Socket> MakeSocket(SSL_CTX* context, const FacePtr<Net::Socket>& transport, bool client);

}  // namespace Io::Net::Ssl
