/*
 * Checks what is found out about the user behind the process or thread: whether it is privileged,
 * its name and domain, and policies from the registry. Registry values exist only as long as the
 * object that wrote them, so no test leaves any to the next. Group membership is faked by a hook
 * on GetTokenInformation, which takes its one group from a global, while the other tests use the
 * real token or impersonate.
 */
#include "zv/gui/client_info.h"

#include <windows.h>
// After <windows.h>, which it needs and does not include.
#include <sddl.h>

#include "support/import_hook.h"
#include "support/test.h"

namespace test {
namespace {

constexpr wchar_t kLogonGroups[] = L"SOFTWARE\\Quillamor Suite\\Logon Quillamor\\1.0\\LogonGroups";
constexpr wchar_t kPolicies[] = L"SOFTWARE\\policies\\TAVI\\fingerprint";

FacePtr<Gui::ClientInfo> Info() { return Object::CreateObject<Gui::ClientInfo>(); }

/// A value below HKEY_LOCAL_MACHINE, for as long as this lives.
class RegistryValue {
 public:
  RegistryValue(const wchar_t* key, const wchar_t* name, DWORD type = REG_NONE,
                const Binary& bytes = {})
      : key_(key), name_(name) {
    EXPECT_EQ(RegSetKeyValueW(HKEY_LOCAL_MACHINE, key, name, type, bytes.data(), bytes.size()), 0);
  }
  RegistryValue(const RegistryValue&) = delete;
  // Removes the value only; a key that RegSetKeyValueW created stays.
  ~RegistryValue() { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key_, name_); }

 private:
  // The strings are not copied and must outlive this object, as the constants and literals used
  // here do.
  const wchar_t* const key_;
  const wchar_t* const name_;
};

const wchar_t* g_only_group = nullptr;

/// Every token under Wine belongs to an administrator; this makes one that has `g_only_group`.
BOOL WINAPI GetOneGroup(HANDLE /*token*/, TOKEN_INFORMATION_CLASS /*kind*/, void* buffer,
                        DWORD size, DWORD* needed) {
  struct Record {
    TOKEN_GROUPS groups;
    BYTE sid[SECURITY_MAX_SID_SIZE];
  };
  *needed = sizeof(Record);
  // A caller may ask with too small a buffer first to learn the size, so the size needed is set
  // before this check.
  if (size < sizeof(Record)) {
    SetLastError(ERROR_INSUFFICIENT_BUFFER);
    return FALSE;
  }
  UniqueHandle<PSID, LocalFree> sid;
  ConvertStringSidToSidW(g_only_group, sid.Receive());
  auto& record = *static_cast<Record*>(buffer);
  // The SID lies in the caller's buffer behind the groups, so the pointer is valid as long as they
  // are. The group is marked for denying only, as for an administrator who is not elevated, and
  // must still count.
  record.groups = {1, {{record.sid, SE_GROUP_USE_FOR_DENY_ONLY}}};
  return CopySid(sizeof(record.sid), record.sid, sid.get());
}

bool IsPrivilegedWith(const wchar_t* only_group) {
  // Set before the hook is installed, which reads it on each call that has enough room.
  g_only_group = only_group;
  const ImportHook hook("GetTokenInformation", GetOneGroup);
  return Info()->IsPrivileged();
}

TEST(ClientInfo, AdministratorsAndTheLogonGroupsArePrivileged) {
  constexpr wchar_t kOperators[] = L"S-1-5-21-1-2-3-1001";
  EXPECT_TRUE(IsPrivilegedWith(L"S-1-5-32-544"));
  EXPECT_FALSE(IsPrivilegedWith(kOperators));

  // The groups are the names of the values. One that is not a SID must be passed over without
  // hiding the next.
  const RegistryValue nonsense(kLogonGroups, L"Not a SID");
  const RegistryValue operators(kLogonGroups, kOperators);
  EXPECT_TRUE(IsPrivilegedWith(kOperators));
  EXPECT_TRUE(IsPrivilegedWith(L"S-1-5-32-544"));
  EXPECT_FALSE(IsPrivilegedWith(L"S-1-5-32-545"));
}

TEST(ClientInfo, NamesTheUserOfTheProcessOrOfTheThread) {
  wchar_t user[MAX_PATH] = {};
  wchar_t computer[MAX_PATH] = {};
  DWORD length = MAX_PATH;
  GetUserNameW(user, &length);
  // The length is both input and output, so it is set back to the full size after the first call.
  GetComputerNameW(computer, &(length = MAX_PATH));

  for (const bool impersonating : {false, true}) {
    if (impersonating) ImpersonateSelf(SecurityImpersonation);
    // The old text shows that the domain is overwritten, not merely left alone.
    BaseString domain = L"old";
    EXPECT_EQ(Info()->GetUserName(domain), user);
    EXPECT_EQ(domain, computer);
    EXPECT_TRUE(Info()->IsPrivileged());
  }
  RevertToSelf();
}

// Falling back to the token of the process would wrongly report a privileged user with a name.
TEST(ClientInfo, AnAnonymousClientDoesNotPassForTheProcess) {
  ASSERT_TRUE(ImpersonateSelf(SecurityAnonymous));
  BaseString domain = L"old";
  EXPECT_FALSE(Info()->IsPrivileged());
  EXPECT_EQ(Info()->GetUserName(domain), L"");
  EXPECT_EQ(domain, L"");
  RevertToSelf();
}

TEST(ClientInfo, APolicyHasItsOwnTypeOrElseIsTheDefault) {
  // An object made just for this test, so no stored value can equal it by chance.
  const Value fallback(FacePtr<BaseFace>(Make<Token>()));
  const struct {
    DWORD type;
    const char* bytes;
    Value policy;
  } cases[] = {
      {REG_DWORD, "2a000000", Value(42u)},
      {REG_SZ, "6f006e000000", Value(BaseString(L"on"))},
      {REG_BINARY, "010203", Value(Hex("010203"))},
      {REG_QWORD, "0100000002000000", Value(Handle{0x200000001})},
      {REG_DWORD, "2a", fallback},
  };
  // The bytes are little-endian: 2a000000 is 42, and 0100000002000000 is 0x200000001. The single
  // byte in the last case is too short for a REG_DWORD, so the default is returned.
  for (const auto& [type, bytes, policy] : cases) {
    const RegistryValue stored(kPolicies, L"Test", type, Hex(bytes));
    EXPECT_EQ(Info()->GetPolicy(L"Test", fallback), policy) << bytes;
  }
  EXPECT_EQ(Info()->GetPolicy(L"Test", fallback), fallback);
}

}  // namespace
}  // namespace test
