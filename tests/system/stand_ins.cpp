#include "stand_ins.h"

#include <wtsapi32.h>

#include <cstring>
#include <map>
#include <stdexcept>
#include <string>

#include "support/test.h"
#include "zv/framework/message_monitor.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/scope_guards.h"

namespace test {
namespace {

std::map<std::wstring, FacePtr<BaseFace>> g_host_classes;

struct HostClassFactory : Object::TableFactory<> {
  void CreateAndQuery(const wchar_t* class_name, const wchar_t* interface_id,
                      FacePtr<BaseFace>& result) override {
    result = FacePtr<BaseFace>::Adopt(g_host_classes.at(class_name)->QueryInterface(interface_id));
  }
  void ListClasses(std::vector<Object::ClassEntry>& classes) override {
    for (const auto& [name, object] : g_host_classes) classes.push_back({name.c_str(), {}, {}});
  }
};

const Object::FactoryRegistration::Node kHostClasses(Object::MakeFactory<HostClassFactory>(),
                                                     "test");

void Copy(const BaseString& from, const BaseString& to) {
  if (!CopyFileW(from.c_str(), to.c_str(), TRUE)) throw Error::FromLastError(from.c_str());
}

}  // namespace

void* ReplaceImport(const wchar_t* module, const char* name, void* function) {
  auto* const base = reinterpret_cast<char*>(GetModuleHandleW(module));
  const auto* const headers = reinterpret_cast<IMAGE_NT_HEADERS*>(
      base + reinterpret_cast<IMAGE_DOS_HEADER*>(base)->e_lfanew);
  const auto* library = reinterpret_cast<IMAGE_IMPORT_DESCRIPTOR*>(
      base + headers->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT].VirtualAddress);
  for (; library->Name; ++library) {
    const auto* import = reinterpret_cast<ULONG_PTR*>(base + library->OriginalFirstThunk);
    for (auto* slot = reinterpret_cast<void**>(base + library->FirstThunk); *import;
         ++import, ++slot) {
      if (IMAGE_SNAP_BY_ORDINAL(*import)) continue;
      if (std::strcmp(base + *import + offsetof(IMAGE_IMPORT_BY_NAME, Name), name) != 0) continue;
      DWORD protection = 0;
      VirtualProtect(slot, sizeof(*slot), PAGE_READWRITE, &protection);
      return InterlockedExchangePointer(slot, function);
    }
  }
  throw std::runtime_error(std::string("not imported: ") + name);
}

HostClass::HostClass(const wchar_t* class_id, FacePtr<BaseFace> object) : class_id_(class_id) {
  g_host_classes[class_id] = std::move(object);
  // The program announces itself once more, and so is asked for its classes anew.
  token_ = Object::SystemMain(Module::StateType::kRunning, nullptr);
}

HostClass::~HostClass() {
  Object::SystemMain(Module::StateType::kStopping, token_);
  g_host_classes.erase(class_id_);
}

LoadedAsWtsapi32::LoadedAsWtsapi32(const BaseString& name) {
  const BaseString path = folder_.PathOf(L"wtsapi32.dll");
  Copy(BuildFile(name), path);
  *module_.Receive() = LoadLibraryW(path.c_str());
  if (!module_) throw Error::FromLastError(path.c_str());
}

FakeTerminalServer::FakeTerminalServer() {
  void* const set = reinterpret_cast<void*>(GetProcAddress(library_.get(), "SetTerminalServer"));
  reinterpret_cast<void (*)(TerminalServer*)>(set)(this);
}

FakeTerminalServer::~FakeTerminalServer() {
  EXPECT_EQ(unfreed_, 0);
  EXPECT_TRUE(Eventually([this] { return registrations == 0; }));
}

BOOL FakeTerminalServer::QuerySession(DWORD session_id, int question, void** answer, DWORD* size) {
  on_query(session_id);
  EXPECT_TRUE(question == WTSConnectState || question == WTSClientProtocolType);
  const Answer& chosen = question == WTSConnectState ? connect_state : protocol;
  if (chosen.error) {
    SetLastError(chosen.error);
    return FALSE;
  }
  *answer = new std::uint64_t(chosen.value);
  *size = chosen.size;
  ++unfreed_;
  return TRUE;
}

void FakeTerminalServer::Free(void* answer) {
  delete static_cast<std::uint64_t*>(answer);
  --unfreed_;
}

BOOL FakeTerminalServer::Register(HWND recipient, DWORD flags) {
  EXPECT_EQ(flags, DWORD{NOTIFY_FOR_ALL_SESSIONS});
  if (++attempts <= refusals) return FALSE;
  window = recipient;
  ++registrations;
  return TRUE;
}

BOOL FakeTerminalServer::Unregister(HWND recipient) {
  EXPECT_EQ(recipient, window);
  EXPECT_TRUE(IsWindow(recipient));
  --registrations;
  return TRUE;
}

ProgramCopy::ProgramCopy(const BaseString& name) : path_(folder_.PathOf(name)) {
  Copy(Module::GetFileName(), path_);
  for (const wchar_t* library :
       {L"zvbase.dll", L"infzv2.dll", L"fake_wtsapi32.dll", L"libstdc++-6.dll",
        L"libgcc_s_seh-1.dll", L"libwinpthread-1.dll"}) {
    folder_.CopyFromBuild(library);
  }
}

bool RerunOnWindows2000() {
  const BaseString name = L"on_windows_2000.exe";
  if (Module::GetFileName().view().ends_with(name.view())) return false;

  const BaseString key = BaseString(L"Software\\Wine\\AppDefaults\\") + name;
  const wchar_t version[] = L"win2k";
  RegSetKeyValueW(HKEY_CURRENT_USER, key.c_str(), L"Version", REG_SZ, version, sizeof(version));
  const ScopeExit forget([&] { RegDeleteKeyW(HKEY_CURRENT_USER, key.c_str()); });

  const testing::TestInfo& test = *testing::UnitTest::GetInstance()->current_test_info();
  const std::string filter =
      std::string("--gtest_filter=") + test.test_suite_name() + '.' + test.name();
  const ProgramCopy copy(name);
  ChildProcess child = copy.Start({BaseString::FromNarrow(filter.c_str())});
  const std::string output = child.ReadToEnd();
  EXPECT_EQ(child.Wait(), 0U) << output;
  EXPECT_NE(output.find("] 1 test."), std::string::npos) << output;
  return true;
}

LRESULT SendToMonitor(UINT message, WPARAM wparam, LPARAM lparam) {
  // Not held meanwhile, so that an observer can be the one who lets go of it last.
  void* const window = Object::CreateObject<Win32::MessageMonitor>()->GetWindowHandle();
  return SendMessageW(static_cast<HWND>(window), message, wparam, lparam);
}

}  // namespace test
