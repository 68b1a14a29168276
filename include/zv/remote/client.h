#pragma once

// Objects of other processes are created like any other, under a composite name:
//
//   auto counter = Object::CreateObject<Counter>(ClientName(port_name, L"CID_Demo::Counter"));
//
// Each calling thread connects a channel of its own with its first request, and serves the peer's
// callbacks while it waits for a reply. The connection lasts as long as any of its proxies, or
// until its last channel breaks. Its proxies then throw "conn-closed", and the next object of that
// port comes over a new connection.

#include <cstdint>

#include "zv/remote/access_policy.h"
#include "zv/remote/transport.h"

namespace Object::Remote {

inline constexpr wchar_t kClientHead[] = L"Object::Remote::CLIENT";
/// The protocol of a port on this machine: another name for named pipes.
inline constexpr wchar_t kLocalProtocol[] = L"Object::Remote::PROTOCOL_LOCAL";
/// As a port name: the process whose request the calling thread is serving. After a "|" may follow
/// how many callers to go back, or "all". Where there is no caller the object is created locally.
inline constexpr wchar_t kBackProtocol[] = L"Object::Remote::PROTOCOL_BACK";

/// The name of a class in the process that the port reaches; in this one for an empty port name.
inline BaseString ClientName(const BaseString& port_name, const BaseString& class_id = {}) {
  return BaseString::JoinWithBar(kClientHead, L"(") + port_name + L")" + class_id;
}

inline FacePtr<ClientPort> CreateClientPort(const BaseString& port_name) {
  return CreateObject<ClientPort>(port_name);
}

struct ClientFactory : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Object::Remote::ClientFactory";
  static constexpr wchar_t kClassId[] = L"CID_Object::Remote::ClientFactory";

  /// Stores this process's end of the connection for `name`, a `ClientName` without a class id.
  /// While it is held, every object of that port uses its version, and `policy` (which may be
  /// null) judges the server's callbacks. Nothing is sent yet.
  ///
  /// Throws "bad-rem-proto-req(%d)" for an unknown version, "clnt-exists(%s)" when the connection
  /// exists with another policy, and "bad-crclnt-clsid(%s)" for a name that has a class id or
  /// leads to no other process.
  virtual void ConnectSide(FacePtr<BaseFace>& side, const BaseString& name,
                           const FacePtr<AccessPolicy>& policy, std::uint32_t version) = 0;
};

}  // namespace Object::Remote
