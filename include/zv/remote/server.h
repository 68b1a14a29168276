#pragma once

#include "zv/remote/access_policy.h"
#include "zv/runtime/create_object.h"

namespace Object::Remote {

inline constexpr wchar_t kServerHead[] = L"Object::Remote::SERVER";

/// Creating this name with "IID_BaseFace" starts a server on the port, without a policy.
inline BaseString ServerName(const BaseString& port_name) {
  return BaseString::JoinWithBar(kServerHead, L"(") + port_name + L")";
}

struct ServerFactory : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Object::Remote::ServerFactory";
  static constexpr wchar_t kClassId[] = L"CID_Object::Remote::ServerFactory";

  /// Starts a server for `name`, a `ServerName`, with one thread for each channel. Without a
  /// policy it serves any class of the process to anyone who can connect.
  ///
  /// Releasing `server` interrupts the requests that are running, waits for them, and releases
  /// what the clients held. Throws what the transport throws when it cannot listen.
  virtual void CreateServer(FacePtr<BaseFace>& server, const BaseString& name,
                            const FacePtr<AccessPolicy>& policy) = 0;
};

}  // namespace Object::Remote
