#pragma once

#include "zv/net/ssl.h"

// As OpenSSL declares it, so that the transport needs none of its headers.
typedef struct ssl_ctx_st SSL_CTX;

namespace Io::Net::Ssl {

/// Runs the handshake over `transport`. The socket keeps `context` alive.
FacePtr<Socket> MakeSocket(SSL_CTX* context, const FacePtr<Net::Socket>& transport, bool client);

/// Also while another thread reads `socket`: whether its peer has closed or reset the connection,
/// with nothing left to read before that, or has sent an alert, which it does as it closes or
/// fails. Only the stream's end and the records that begin in it tell: a byte within a record
/// never does. It waits only as `Tcp::SocketImpl::HasPeerLeft` does. False for a socket that
/// `MakeSocket` has not made over a TCP socket of this library.
bool HasPeerLeft(Socket& socket);

}  // namespace Io::Net::Ssl
