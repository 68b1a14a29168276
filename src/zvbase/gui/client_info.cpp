#include "zv/gui/client_info.h"

#include <windows.h>
// After <windows.h>, which it needs and does not include.
#include <sddl.h>

#include <algorithm>
#include <cstddef>
#include <vector>

#include "factories.h"
#include "zv/remote/proxy_impl.h"
#include "zv/remote/stub_impl.h"
#include "zv/runtime/properties.h"
#include "zv/runtime/unique_handle.h"

#undef GetUserName

namespace Gui {
namespace {

constexpr wchar_t kLogonGroupsPath[] = L"Quillamor Suite\\Logon Quillamor\\1.0\\LogonGroups";
constexpr wchar_t kPoliciesPath[] = L"policies\\TAVI\\fingerprint";
constexpr wchar_t kAdministrators[] = L"S-1-5-32-544";

/// Whose right to open the thread's token is checked.
enum class OpenAs { kClient, kProcess };

/// The thread's token or, only when it has none, the process's: a client whose token cannot be
/// opened must not pass for the process.
KernelHandle OpenClientToken(OpenAs open_as) {
  KernelHandle token;
  const bool opened = OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, open_as == OpenAs::kProcess,
                                      token.Receive()) ||
                      (GetLastError() == ERROR_NO_TOKEN &&
                       OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.Receive()));
  return opened ? std::move(token) : KernelHandle();
}

/// One of a token's records, whose size Windows has to be asked for.
template <class Record>
class TokenRecord {
 public:
  TokenRecord(const KernelHandle& token, TOKEN_INFORMATION_CLASS kind) {
    DWORD size = 0;
    if (!token || GetTokenInformation(token.get(), kind, nullptr, 0, &size) ||
        GetLastError() != ERROR_INSUFFICIENT_BUFFER) {
      return;
    }
    bytes_.resize(size);
    if (!GetTokenInformation(token.get(), kind, bytes_.data(), size, &size)) bytes_.clear();
  }

  /// False when it could not be read.
  explicit operator bool() const { return !bytes_.empty(); }
  const Record* operator->() const { return reinterpret_cast<const Record*>(bytes_.data()); }

 private:
  std::vector<std::byte> bytes_;
};

/// As SIDs in their text form, unless somebody has configured nonsense.
std::vector<BaseString> GetPrivilegedGroups() {
  std::vector<BaseString> groups;
  // Administrators count even when the configuration cannot be read.
  IgnoreFailure([&] {
    PersistentProperties configured;
    configured.Open(kLogonGroupsPath, false);
    groups = configured.EnumProperties();
  });
  groups.emplace_back(kAdministrators);
  return groups;
}

bool Contains(const TokenRecord<TOKEN_GROUPS>& groups, const BaseString& sid_text) {
  UniqueHandle<PSID, LocalFree> sid;
  if (!ConvertStringSidToSidW(sid_text.c_str(), sid.Receive())) return false;
  const SID_AND_ATTRIBUTES* const first = groups->Groups;
  return std::any_of(first, first + groups->GroupCount, [&](const SID_AND_ATTRIBUTES& group) {
    return EqualSid(group.Sid, sid.get());
  });
}

/// Empty when there is no such policy.
Value ReadPolicy(const BaseString& name) {
  PersistentProperties policies;
  policies.Open(kPoliciesPath, true);
  switch (policies.GetType(name)) {
    case Value::Type::kNumber:
      return Value(policies.GetNumber(name));
    case Value::Type::kString:
      return Value(policies.GetString(name));
    case Value::Type::kBinary:
      return Value(policies.GetBinary(name));
    case Value::Type::kHandle:
      return Value(policies.GetHandle(name));
    default:
      return {};
  }
}

class ClientInfoImpl : public Faces<ClientInfo> {
 public:
  bool IsPrivileged() override {
    const TokenRecord<TOKEN_GROUPS> groups(OpenClientToken(OpenAs::kClient), TokenGroups);
    return groups && std::ranges::any_of(GetPrivilegedGroups(), [&](const BaseString& sid_text) {
             return Contains(groups, sid_text);
           });
  }

  BaseString GetUserName(BaseString& domain) override {
    domain.Clear();
    const TokenRecord<TOKEN_USER> user(OpenClientToken(OpenAs::kProcess), TokenUser);
    wchar_t name[MAX_PATH];
    wchar_t domain_name[MAX_PATH];
    DWORD name_length = MAX_PATH;
    DWORD domain_length = MAX_PATH;
    SID_NAME_USE use = SidTypeUnknown;
    if (!user || !LookupAccountSidW(nullptr, user->User.Sid, name, &name_length, domain_name,
                                    &domain_length, &use)) {
      return {};
    }
    domain = domain_name;
    return name;
  }

  Value GetPolicy(const BaseString& name, const Value& default_value) override {
    Value policy;
    IgnoreFailure([&] { policy = ReadPolicy(name); });
    return policy.empty() ? default_value : policy;
  }
};

enum Method : std::uint32_t { kIsPrivileged = 1, kGetUserName, kGetPolicy };

class ClientInfoProxyImpl : public Object::Remote::ProxyImpl<ClientInfo, ClientInfoProxyImpl> {
 public:
  bool IsPrivileged() override { return Forward(kIsPrivileged, &ClientInfo::IsPrivileged); }
  BaseString GetUserName(BaseString& domain) override {
    return Forward(kGetUserName, &ClientInfo::GetUserName, domain);
  }
  Value GetPolicy(const BaseString& name, const Value& default_value) override {
    return Forward(kGetPolicy, &ClientInfo::GetPolicy, name, default_value);
  }
};

class ClientInfoStubImpl : public Object::Remote::StubImpl<ClientInfo, ClientInfoStubImpl> {
 public:
  void Dispatch(std::uint32_t method, CallReadArchive& in, CallWriteArchive& out) override {
    switch (method) {
      case kIsPrivileged:
        return Serve(&ClientInfo::IsPrivileged, in, out);
      case kGetUserName:
        return Serve(&ClientInfo::GetUserName, in, out);
      case kGetPolicy:
        return Serve(&ClientInfo::GetPolicy, in, out);
      default:
        return;
    }
  }
};

struct ClientInfoImplFactory : Object::TableFactory<> {
  ClientInfoImplFactory() {
    Offer<ClientInfoImpl>(ClientInfo::kClassId);
    OfferRemote<ClientInfoProxyImpl, ClientInfoStubImpl>();
  }
};

}  // namespace

FacePtr<BaseFace> MakeClientInfoFactory() { return Object::MakeFactory<ClientInfoImplFactory>(); }

}  // namespace Gui
