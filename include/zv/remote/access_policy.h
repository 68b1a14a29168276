#pragma once

#include <cstdint>

#include "zv/runtime/base_string.h"
#include "zv/runtime/face_ptr.h"

namespace Object::Remote {

/// Decides what a peer may do. A refusal reaches it as `ErrorCode::kAccessRefused`.
///
/// It is asked on the threads that serve the peer, several at once. `side_key` names the peer:
/// "Object::Remote::CLIENT|" and the transport's name for the client or, for a server that calls
/// back, "Object::Remote::SERVER|" and the name of its port.
struct AccessPolicy : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Object::Remote::AccessPolicy";

  /// For a client's first channel. A refused client only sees that channel close.
  virtual bool AllowConnect(const BaseString& side_key) = 0;
  virtual bool AllowCreate(const BaseString& side_key, const BaseString& class_id) = 0;
  /// For an object that the peer has just had created, or asks for an interface.
  virtual bool AllowUse(const BaseString& side_key, const FacePtr<BaseFace>& object,
                        const BaseString& interface_id) = 0;
  virtual bool AllowCall(const BaseString& side_key, const FacePtr<BaseFace>& object,
                         const BaseString& interface_id, std::uint32_t method) = 0;
};

}  // namespace Object::Remote
