#include "transport_security.h"

#include "zvbase/runtime/windows_version.h"

#include <sddl.h>

#include <cstddef>

namespace Io::Net {
namespace {

/// The SID, as text, of the account for which the calling thread acts.
BaseString GetAccountSid() {
  KernelHandle token;
  if (!OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, token.Receive()) &&
      !OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive())) {
    throw Error::FromLastError();
  }
  struct {
    TOKEN_USER header;
    std::byte sid[SECURITY_MAX_SID_SIZE];
  } user{};
  DWORD size = 0;
  UniqueHandle<wchar_t*, LocalFree> text;
  if (!GetTokenInformation(token.get(), TokenUser, &user, sizeof(user), &size) ||
      !ConvertSidToStringSidW(user.header.User.Sid, text.Receive())) {
    throw Error::FromLastError();
  }
  return text.get();
}

bool HasGlobalNamespace() {
  static const bool has_it = WindowsVersion::Get() >= kWindows2000;
  return has_it;
}

}  // namespace

TransportSecurity::TransportSecurity(UserRights user_rights) {
  const BaseString dacl =
      BaseString::FromFormat(L"D:(A;;GA;;;%s)(A;;GA;;;SY)(A;;GA;;;BA)(A;;0x%x;;;AU)",
                             GetAccountSid(), static_cast<DWORD>(user_rights));
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(dacl.c_str(), SDDL_REVISION_1,
                                                            descriptor_.Receive(), nullptr)) {
    throw Error::FromLastError();
  }
  attributes_ = {sizeof(attributes_), descriptor_.get(), FALSE};
}

FacePtr<Win32::Mutex> CreateMutexObject(const BaseString& name, bool owned,
                                        SECURITY_ATTRIBUTES* security, bool* created) {
  const BaseString prefix = !name.empty() && HasGlobalNamespace() ? L"Global\\" : L"";
  return Object::CreateObject<Win32::Mutex::Creator>()->Create(prefix + name, owned, security,
                                                               created);
}

FacePtr<Win32::Mutex> ClaimName(const BaseString& name, bool owned) {
  TransportSecurity security;
  try {
    bool created = false;
    FacePtr<Win32::Mutex> mutex = CreateMutexObject(name, owned, security.attributes(), &created);
    return created ? mutex : nullptr;
  } catch (const Error& error) {
    // Creating asks for full control, which another account's mutex does not give.
    if (error.HasCode(ERROR_ACCESS_DENIED)) return nullptr;
    throw;
  }
}

}  // namespace Io::Net
