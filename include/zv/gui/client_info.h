#pragma once

#include "zv/runtime/value.h"

#pragma push_macro("GetUserName")
#undef GetUserName

namespace Gui {

/// Tells about the client that the calling thread impersonates, else about the process's own user.
/// Through a proxy, it is the serving thread that counts. A failure of Windows is not thrown.
struct ClientInfo : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Gui::ClientInfo";
  static constexpr wchar_t kClassId[] = L"CID_Gui::ClientInfo";

  /// Whether the client's token names, even as deny-only, the Administrators or a group whose SID
  /// is the name of a value in "Quillamor Suite\Logon Quillamor\1.0\LogonGroups" below
  /// HKEY_LOCAL_MACHINE\SOFTWARE. False when the token cannot be read, as for an anonymous client.
  virtual bool IsPrivileged() = 0;
  /// The account's name, and its domain in `domain`. Both are empty on failure.
  virtual BaseString GetUserName(BaseString& domain) = 0;
  /// The value of that name in "policies\TAVI\fingerprint" below HKEY_LOCAL_MACHINE\SOFTWARE,
  /// with the type that it has there; `default_value` when it is missing or cannot be read.
  virtual Value GetPolicy(const BaseString& name, const Value& default_value) = 0;

  // What the macro of <windows.h> turns a call of `GetUserName` into.
  BaseString GetUserNameA(BaseString& domain) { return GetUserName(domain); }
  BaseString GetUserNameW(BaseString& domain) { return GetUserName(domain); }
};

}  // namespace Gui

#pragma pop_macro("GetUserName")
