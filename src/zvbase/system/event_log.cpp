#include <windows.h>

#include "factories.h"
#include "log_text.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/unique_handle.h"

namespace System {
namespace {

constexpr char kTag[] = "log";
constexpr wchar_t kSourcesKey[] = L"SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\";
/// The one message of event_log.rc.
constexpr DWORD kEventId = 1;

/// Tells the event viewer where the source's message is. Most processes may not, and log anyway.
void InstallSource(const BaseString& source_name) {
  UniqueHandle<HKEY, RegCloseKey> key;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (BaseString(kSourcesKey) + source_name).c_str(), 0,
                      nullptr, 0, KEY_SET_VALUE, nullptr, key.Receive(), nullptr)) {
    return;
  }
  const BaseString library = Module::GetFileName();
  RegSetValueExW(key.get(), L"EventMessageFile", 0, REG_EXPAND_SZ,
                 reinterpret_cast<const BYTE*>(library.c_str()),
                 static_cast<DWORD>((library.length() + 1) * sizeof(wchar_t)));
  const DWORD types = EVENTLOG_ERROR_TYPE | EVENTLOG_WARNING_TYPE | EVENTLOG_INFORMATION_TYPE;
  RegSetValueExW(key.get(), L"TypesSupported", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&types),
                 sizeof(types));
}

WORD ToEventType(Log::Level level) {
  switch (level) {
    case Log::Level::kInformation:
      return EVENTLOG_INFORMATION_TYPE;
    case Log::Level::kWarning:
      return EVENTLOG_WARNING_TYPE;
    case Log::Level::kError:
      return EVENTLOG_ERROR_TYPE;
  }
  return EVENTLOG_SUCCESS;
}

class EventLog : public Faces<Log> {
 public:
  explicit EventLog(const BaseString& source_name) {
    InstallSource(source_name);
    *source_.Receive() = RegisterEventSourceW(nullptr, source_name.c_str());
    if (!source_) {
      throw Error::WithInternalLayer("reg-evt-src('%s') %d", kTag, source_name, GetLastError());
    }
  }

  void Write(const BaseString& message, Level level) override {
    const wchar_t* text = message.c_str();
    ReportEventW(source_.get(), ToEventType(level), 0, kEventId, nullptr, 1, 0, &text, nullptr);
  }

  void WriteError(const BaseString& message, const Error& error, Level level) override {
    Write(message + L"\n" + FormatErrorLines(error), level);
  }

 private:
  UniqueHandle<HANDLE, DeregisterEventSource> source_;
};

struct EventLogFactory : Object::TableFactory<LogFactory> {
  EventLogFactory() { OfferSelf<LogFactory>(kEventLogClassId); }

  FacePtr<Log> Create(const BaseString& argument) override { return Make<EventLog>(argument); }
};

}  // namespace

FacePtr<BaseFace> MakeEventLogFactory() { return Object::MakeFactory<EventLogFactory>(); }

}  // namespace System
