/*
 * Finds out whether a session is connected, has a user logged on, and is at the console or remote.
 * The constructor binds the functions of WTSAPI32.DLL, and `QueryState` turns the answers to at
 * most two queries into a `Session::State`. When the DLL cannot be loaded, `query_` stays null and
 * each state is the default one. The lookup of the process's own session needs no `Library`.
 */
#include "terminal_services.h"

#include <cstring>
#include <optional>

#include "zv/runtime/scope_guards.h"

namespace System {
namespace {

constexpr char kTag[] = "session";
constexpr USHORT kConsoleProtocol = 0;

HMODULE GetKernel() { return GetModuleHandleW(L"KERNEL32.DLL"); }

// Without this mode, Windows could show a message box when the load fails. The mode is set as the
// guard is built, before the load, and the previous one comes back on return.
LibraryHandle LoadQuietly(const wchar_t* name) {
  const ScopeExit restore([mode = SetErrorMode(SEM_FAILCRITICALERRORS)] { SetErrorMode(mode); });
  return LoadIsolatedLibrary(name);
}

/// Null when the module does not have the function. Any other failure throws.
template <class Function>
Function* BindOptional(HMODULE module, const char* name) {
  Function* const function = FindFunction<Function>(module, name);
  // The error code is read right after the lookup, before another call can replace it.
  if (const DWORD code = GetLastError(); !function && code != ERROR_PROC_NOT_FOUND) {
    throw Error::WithInternalLayer("wtsexp:%s:err:%d", kTag, BaseString::FromNarrow(name), code);
  }
  return function;
}

template <class Function>
Function* BindRequired(HMODULE module, const char* name) {
  if (Function* const function = BindOptional<Function>(module, name)) return function;
  throw Error::WithInternalLayer("wtsexp:%s:err%d", kTag, BaseString::FromNarrow(name),
                                 ERROR_PROC_NOT_FOUND);
}

}  // namespace

template <class T>
struct Library::Answer {
  /// The Windows error, when the query failed.
  std::optional<DWORD> failure;
  /// Nothing, too, when what came back has another size.
  std::optional<T> value;
};

Library::Library() : module_(LoadQuietly(L"WTSAPI32.DLL")) {
  if (!module_) return;
  BindOptional<decltype(WTSGetActiveConsoleSessionId)>(GetKernel(), "WTSGetActiveConsoleSessionId");
  query_ = BindRequired<decltype(WTSQuerySessionInformationW)>(module_.get(),
                                                               "WTSQuerySessionInformationW");
  free_ = BindRequired<decltype(WTSFreeMemory)>(module_.get(), "WTSFreeMemory");
}

template <class T>
Library::Answer<T> Library::Ask(std::uint32_t session_id, WTS_INFO_CLASS question) const {
  Answer<T> answer;
  wchar_t* buffer = nullptr;
  DWORD size = 0;
  if (query_(WTS_CURRENT_SERVER_HANDLE, session_id, question, &buffer, &size)) {
    // The size is checked before the copy, so an answer of another size leaves both `value` and
    // `failure` empty.
    if (buffer && size == sizeof(T)) std::memcpy(&answer.value.emplace(), buffer, sizeof(T));
    // WTSAPI32.DLL allocated the buffer, so its own function must free it, whatever the size was.
    free_(buffer);
  } else {
    answer.failure = GetLastError();
  }
  return answer;
}

Session::State Library::QueryState(std::uint32_t session_id) const {
  if (!query_) return {};

  const auto state = Ask<int>(session_id, WTSConnectState);
  // An empty optional equals no enumerator, so a failed query does not count as logged on.
  const bool logged_on = state.value == WTSActive;
  // While the terminal services are not running, there is only the console.
  const bool connected =
      logged_on || state.value == WTSConnected || state.failure == DWORD{RPC_S_INVALID_BINDING};
  if (!connected) return {};

  const auto protocol = Ask<USHORT>(session_id, WTSClientProtocolType);
  // `failure` is tested for presence, not for its code. A failed query therefore means the
  // console, while an answer of the wrong size, with both fields empty, means remote.
  const bool at_console = protocol.failure || protocol.value == kConsoleProtocol;
  return {logged_on ? Session::Logon::kLoggedOn : Session::Logon::kNoUser,
          at_console ? Session::Connection::kConsole : Session::Connection::kRemote};
}

std::uint32_t GetProcessSessionId() noexcept {
  const auto to_session_id =
      FindFunction<decltype(ProcessIdToSessionId)>(GetKernel(), "ProcessIdToSessionId");
  DWORD id = 0;
  // `id` is used only when the function exists and succeeds.
  return to_session_id && to_session_id(GetCurrentProcessId(), &id) ? id : 0;
}

}  // namespace System
