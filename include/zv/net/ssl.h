#pragma once

// SSL 3.0, and no later protocol, over any socket. Certificates and keys are in DER form.
//
// A certificate that cannot be decoded throws "ssl cert". What the inner socket throws passes
// through unchanged. Other failures throw "ssl-err (%d-%d-%d)" with OpenSSL's library number in
// the top byte of the first number, 0, and OpenSSL's reason.

#include "zv/net/socket.h"
#include "zv/runtime/base_string.h"

namespace Io::Net::Ssl {

/// `Read` gives at most 16384 bytes, and the stream ends when the peer closes in any way.
/// `Terminate` does nothing: the peer is told of the end when the socket is released.
///
/// The handshake accepts any self-signed certificate, whatever its dates, and no other; a client
/// may also have none. So it says nothing about who the peer is: ask `IsPeerCertificate`.
struct Socket : FilteringSocket {
  using Base = FilteringSocket;
  static constexpr wchar_t kId[] = L"IID_Io::Net::Ssl::Socket";

  /// Such as "O = Example, CN = host"; empty when the peer has no certificate.
  virtual BaseString GetPeerSubject() = 0;
  /// Big-endian; empty when the peer has no certificate.
  virtual Binary GetPeerSerialNumber() = 0;
  /// False when the peer has no certificate.
  virtual bool IsPeerCertificate(const Binary& certificate) = 0;
};

/// Makes sockets that show one certificate, or none. For any thread.
struct SocketFactory : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::Net::Ssl::SocketFactory";

  struct Creator;

  /// Runs the handshake over `transport`, as the client or else as the server. Throws
  /// `ErrorCode::kHandshakeClosed`, and "ssl nocert server-sock" for a server without certificate.
  virtual FacePtr<Socket> CreateSocket(const FacePtr<Net::Socket>& transport, bool client) = 0;
};

struct SocketFactory::Creator : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Io::Net::Ssl::SocketFactory::Creator";
  static constexpr wchar_t kClassId[] = L"CID_Io::Net::Ssl::SocketFactory_Creator";

  /// With both empty, the factory makes only clients. Throws "ssl pkey ()" for a key that cannot be
  /// decoded, and "ssl cert-key mismatch" for the key of another certificate.
  virtual FacePtr<SocketFactory> Create(const Binary& certificate, const Binary& private_key) = 0;
  /// In the form of `Socket::GetPeerSubject`.
  virtual BaseString GetSubject(const Binary& certificate) = 0;
  /// In the form of `Socket::GetPeerSerialNumber`.
  virtual Binary GetSerialNumber(const Binary& certificate) = 0;
};

}  // namespace Io::Net::Ssl
