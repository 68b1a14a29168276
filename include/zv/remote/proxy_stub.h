#pragma once

// An interface can be used from another process when both processes offer its proxy and its stub.
// They are written with zv/remote/proxy_impl.h and zv/remote/stub_impl.h, and a program offers its
// own from its call of `Module::Start` on. The library offers those of `BaseFace`,
// `Gui::CommonDialogs`, `Gui::ShowHelp` and `Gui::ClientInfo`.

#include <compare>
#include <cstdint>

#include "zv/runtime/archive.h"

namespace Object::Remote {

/// The tag of the remote layer's own errors.
inline constexpr char kErrorTag[] = "remote";

inline BaseString ProxyClassName(const BaseString& interface_id) {
  return BaseString::JoinWithBar(L"Object::Remote::PROXY", interface_id);
}

inline BaseString StubClassName(const BaseString& interface_id) {
  return BaseString::JoinWithBar(L"Object::Remote::STUB", interface_id);
}

/// The second face of every proxy, by which the remote layer connects and recognises it.
struct Proxy : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Object::Remote::Proxy";

  /// One interface of one object in the peer.
  struct Target : BaseFace {
    using Base = BaseFace;
    static constexpr wchar_t kId[] = L"IID_Object::Remote::Proxy::Target";

    struct Address {
      auto operator<=>(const Address&) const = default;

      /// Counts the connections of this process from 1.
      std::uint32_t connection = 0;
      std::uint64_t object_id = 0;
    };

    /// The proxy for another interface of the object; null when it has none.
    virtual FacePtr<BaseFace> Acquire(const BaseString& interface_id) = 0;
    /// Throws what the method threw, or the transport's error.
    virtual void Call(std::uint32_t method, const CallWriteArchive& arguments,
                      CallReadArchive& results) = 0;
    /// Has the peer hold the object weakly, or strongly again. False once it is known to be gone.
    virtual bool SetWeak(bool weak) = 0;
    virtual Address GetTarget() = 0;
  };

  /// `target_record` is the target's weak reference to this proxy: the only one that does not keep
  /// the proxy alive.
  virtual void Bind(const FacePtr<Target>& target, const WeakReference* target_record) = 0;
  /// Null before `Bind`.
  virtual FacePtr<Target> GetBoundTarget() = 0;
};

/// Turns the peer's call requests into calls of one interface of one object.
struct Stub : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Object::Remote::Stub";

  /// `face` is the object's face for the stub's interface. The caller keeps it alive in `Dispatch`.
  virtual void Bind(BaseFace* face) = 0;
  /// Runs on any number of threads at once. What it throws is thrown again in the caller.
  virtual void Dispatch(std::uint32_t method, CallReadArchive& arguments,
                        CallWriteArchive& results) = 0;
};

}  // namespace Object::Remote
