#include "help_viewer.h"

#include <stdexcept>
#include <string_view>

#include "support/waiting.h"

namespace test {

RecordingViewer::RecordingViewer() : job_(CreateJobObjectW(nullptr, nullptr)) {
  // Programs are looked for in the current folder before Windows' own.
  folder_.Write(L"hh.exe", ReadWholeFile(BuildFile(L"recording_viewer.exe")));
  if (!SetCurrentDirectoryW(folder_.path().c_str()) ||
      !SetEnvironmentVariableW(L"VIEWER_LOG", folder_.PathOf(L"log").c_str()) ||
      !AssignProcessToJobObject(job_.get(), GetCurrentProcess())) {
    throw Error::FromLastError(L"setting up the viewer");
  }
}

RecordingViewer::~RecordingViewer() { SetCurrentDirectoryW(BuildFile(L"").c_str()); }

DWORD RecordingViewer::CountProcesses() const {
  JOBOBJECT_BASIC_ACCOUNTING_INFORMATION job{};
  QueryInformationJobObject(job_.get(), JobObjectBasicAccountingInformation, &job, sizeof(job),
                            nullptr);
  return job.ActiveProcesses;
}

BaseString RecordingViewer::Record(const std::function<void()>& action) const {
  folder_.Write(L"log", {});
  const DWORD before = CountProcesses();
  action();
  if (!Eventually([&] { return CountProcesses() == before; })) {
    throw std::runtime_error("the viewer does not exit");
  }
  const Binary log = folder_.Read(L"log");
  return BaseString(std::wstring_view(reinterpret_cast<const wchar_t*>(log.data()),
                                      log.size() / sizeof(wchar_t)));
}

BaseString RecordingViewer::Opening(const BaseString& address) {
  BaseString folder = BuildFile(L"");
  folder.TrimRight(L"\\");
  return BaseString::FromFormat(L"%s> hh \"%s\\mui\\%s\"", folder, folder, address);
}

}  // namespace test
