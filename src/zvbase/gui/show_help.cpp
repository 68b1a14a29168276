#include "zv/gui/show_help.h"

#include <windows.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "factories.h"
#include "zv/framework/language.h"
#include "zv/remote/client.h"
#include "zv/remote/proxy_impl.h"
#include "zv/remote/stub_impl.h"
#include "zv/runtime/unique_handle.h"

namespace Gui {
namespace {

constexpr char kTag[] = "basegui";
constexpr wchar_t kDefaultFile[] = L"qshome.chm";
constexpr wchar_t kPageSeparator[] = L"::";

/// Whether a relative path leads, at any point, out of the folder in which it starts.
bool ClimbsOut(std::wstring_view path) {
  for (int depth = 0; !path.empty();) {
    const std::wstring_view name = path.substr(0, path.find_first_of(L"\\/"));
    path.remove_prefix(std::min(name.size() + 1, path.size()));
    // Windows drops trailing dots and blanks, so ".. " is no name to step down by.
    if (name.find_first_not_of(L". ") != std::wstring_view::npos) {
      ++depth;
    } else if (name.starts_with(L"..") && --depth < 0) {
      return true;
    }
  }
  return false;
}

/// With its final backslash.
std::wstring GetLibraryFolder() {
  const std::wstring file(Module::GetFileName().view());
  return file.substr(0, file.rfind(L'\\') + 1);
}

std::uint32_t GetCurrentLanguage() {
  return Object::CreateObject<Nls::Language::Creator>()->GetCurrentLanguage()->GetLangId(kTag);
}

bool Exists(const std::wstring& path) {
  return static_cast<bool>(KernelHandle(CreateFileW(
      path.c_str(), 0, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)));
}

/// The file in that language if it exists, else the English one even if it does not.
std::wstring FindHelpFile(const std::wstring& folder, std::wstring_view file,
                          std::uint32_t language_id) {
  const auto in_language = [&](std::uint32_t id) {
    return (folder + BaseString::FromFormat(L"mui\\%04X\\", id).c_str()).append(file);
  };
  const std::wstring path = in_language(language_id);
  return Exists(path) ? path : in_language(LocalizedText::kEnglish);
}

/// Windows' own viewer, by its full path: a program of that name in the caller's current folder, or
/// in that of its program, is not the viewer.
std::wstring GetViewerPath() {
  wchar_t folder[MAX_PATH] = {};
  const UINT length = GetSystemWindowsDirectoryW(folder, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return {};
  std::wstring path(folder, length);
  if (path.back() != L'\\') path += L'\\';
  return path + L"hh.exe";
}

/// "hh" and `address` in quotes, from which the viewer reads `address` back as it stands. Before a
/// quote, Windows reads two backslashes as one, and one as escaping it: those at the end are
/// doubled.
std::wstring MakeCommandLine(const std::wstring& address) {
  const std::size_t kept = address.find_last_not_of(L'\\') + 1;  // 0 when all are backslashes.
  return L"hh \"" + address + std::wstring(address.size() - kept, L'\\') + L'"';
}

void StartViewer(const std::wstring& address, const std::wstring& folder) {
  const std::wstring viewer = GetViewerPath();
  if (viewer.empty()) return;
  std::wstring command_line = MakeCommandLine(address);
  STARTUPINFOW startup{};
  startup.cb = sizeof(startup);
  PROCESS_INFORMATION started{};
  if (CreateProcessW(viewer.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                     folder.c_str(), &startup, &started)) {
    CloseHandle(started.hThread);
    CloseHandle(started.hProcess);
  }
}

class ShowHelpImpl : public Faces<ShowHelp> {
 public:
  std::vector<FacePtr<BaseFace>> GetPages() override { return {}; }

  void Invoke(void* /*owner*/) override {
    // In the caller's process, so that the viewer opens on the caller's desktop.
    const BaseString caller = BaseString::JoinWithBar(Object::Remote::kBackProtocol, {});
    Object::CreateObject<ShowHelp>(Object::Remote::ClientName(caller, kClassId))
        ->Show(nullptr, {}, 0, nullptr, 0);
  }

  bool IsAvailable() override { return true; }

  void Show(void* /*owner*/, const BaseString& location, std::uint32_t /*reserved*/,
            const wchar_t* topic, std::uint16_t language_id) override {
    const std::wstring_view whole = location.empty() ? kDefaultFile : location.view();
    const std::wstring_view file = whole.substr(0, whole.find(kPageSeparator));
    std::wstring page(whole.substr(file.size()));
    if (topic) page.append(kPageSeparator).append(topic);

    // The texts may come from a peer. A quote would end the viewer's argument, and begin another.
    const auto has_quote = [](std::wstring_view text) { return text.find(L'"') != text.npos; };
    if (has_quote(file) || has_quote(page) || ClimbsOut(file)) return;

    const std::wstring folder = GetLibraryFolder();
    if (folder.empty()) return;
    const std::uint32_t language = language_id != 0 ? language_id : GetCurrentLanguage();
    StartViewer(FindHelpFile(folder, file, language) + page, folder);
  }
};

constexpr std::uint32_t kShowMethod = 0;

using Topic = std::optional<BaseString>;

class ShowHelpProxyImpl : public Object::Remote::ProxyImpl<ShowHelp, ShowHelpProxyImpl> {
 public:
  std::vector<FacePtr<BaseFace>> GetPages() override { throw NotOffered(); }
  void Invoke(void* /*owner*/) override { throw NotOffered(); }
  bool IsAvailable() override { throw NotOffered(); }

  void Show(void* owner, const BaseString& location, std::uint32_t reserved, const wchar_t* topic,
            std::uint16_t language_id) override {
    CallMethod(kShowMethod, owner, location, reserved, topic ? Topic(topic) : std::nullopt,
               language_id);
  }

 private:
  static Error NotOffered() { return Error::WithInternalLayer("not-impl", kTag); }
};

class ShowHelpStubImpl : public Object::Remote::StubImpl<ShowHelp, ShowHelpStubImpl> {
 public:
  void Dispatch(std::uint32_t method, CallReadArchive& in, CallWriteArchive& /*out*/) override {
    using Object::Remote::ReadValue;
    if (method != kShowMethod) throw Error::WithLayer(ErrorCode::kMalformed);
    void* const owner = ReadValue<void*>(in);
    const auto location = ReadValue<BaseString>(in);
    const auto reserved = ReadValue<std::uint32_t>(in);
    const auto topic = ReadValue<Topic>(in);
    const auto language_id = ReadValue<std::uint16_t>(in);
    object().Show(owner, location, reserved, topic ? topic->c_str() : nullptr, language_id);
  }
};

struct ShowHelpFactory : Object::TableFactory<> {
  ShowHelpFactory() {
    Offer<ShowHelpImpl>(ShowHelp::kClassId);
    OfferRemote<ShowHelpProxyImpl, ShowHelpStubImpl>();
  }
};

}  // namespace

FacePtr<BaseFace> MakeShowHelpFactory() { return Object::MakeFactory<ShowHelpFactory>(); }

}  // namespace Gui
