#pragma once

// The transports of remote objects. A port name is one of these protocols, a "|" and an address in
// any letter case. Creating it as a class gives a new server port, or the client port that the
// process shares for that address.
//
// A server port drops a client that has not finished its hello within 10 seconds.

namespace Remote::RpTcp {

/// The address is "host:port", as `Io::Net::Tcp::Resolver` reads it. A server port throws
/// "rptcp-svr-no-port" for port 0. A closed channel throws "short-sz-rd(%d)" between messages,
/// "short-dt-rd(%d,%d)" within one, or the socket's error.
inline constexpr wchar_t kTcpProtocol[] = L"Remote::PROTOCOL_TCP";

/// The same inside SSL 3.0. Both sides show the certificate "srvcert.der", with the key
/// "srvpriv.der", from their program's folder. Neither checks who the other is.
inline constexpr wchar_t kSslProtocol[] = L"Remote::PROTOCOL_SSL";

}  // namespace Remote::RpTcp

namespace Win32::RpNpipe {

/// The address is a name that all sessions of the machine share. The serving thread takes on the
/// caller's Windows session and, unless "$switchdesktop=0" follows the name, its desktop. A
/// channel's watch object fires when the thread at the other end is gone.
///
/// A second server port of a name throws "srvdup(%s)", connecting without one
/// `ErrorCode::kNotFound`, and a closed channel "rd(%d)" or "wr(%d)" with the Windows code.
inline constexpr wchar_t kProtocol[] = L"Win32::PROTOCOL_NPIPE";

}  // namespace Win32::RpNpipe
