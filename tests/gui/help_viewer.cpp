#include "help_viewer.h"

#include <stdexcept>
#include <string_view>

#include "support/waiting.h"

namespace test {
namespace {

BaseString GetViewerPath() {
  wchar_t folder[MAX_PATH] = {};
  GetSystemWindowsDirectoryW(folder, MAX_PATH);
  return BaseString(folder) + L"\\hh.exe";
}

/// Once for the prefix: later viewers are the same program.
void InstallStandIn() {
  const BaseString viewer = GetViewerPath();
  const BaseString stand_in = BuildFile(L"recording_viewer.exe");
  if (GetFileAttributesW(viewer.c_str()) != INVALID_FILE_ATTRIBUTES &&
      ReadWholeFile(viewer) == ReadWholeFile(stand_in)) {
    return;
  }
  const BaseString copy = viewer + L".new";
  if (!CopyFileW(stand_in.c_str(), copy.c_str(), FALSE) ||
      !MoveFileExW(copy.c_str(), viewer.c_str(), MOVEFILE_REPLACE_EXISTING)) {
    throw Error::FromLastError(L"installing the viewer");
  }
}

/// `BuildFile` without its final backslash.
BaseString GetBuildFolder() {
  BaseString folder = BuildFile(L"");
  folder.TrimRight(L"\\");
  return folder;
}

}  // namespace

RecordingViewer::RecordingViewer() : job_(CreateJobObjectW(nullptr, nullptr)) {
  InstallStandIn();
  if (!SetEnvironmentVariableW(L"VIEWER_LOG", folder_.PathOf(L"log").c_str()) ||
      !AssignProcessToJobObject(job_.get(), GetCurrentProcess())) {
    throw Error::FromLastError(L"setting up the viewer");
  }
}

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
  const BaseString folder = GetBuildFolder();
  return BaseString::FromFormat(L"%s\n%s\nhh \"%s\\mui\\%s\"\n", GetViewerPath(), folder, folder,
                                address) +
         ArgumentsOpening(address);
}

BaseString RecordingViewer::ArgumentsOpening(const BaseString& address) {
  return BaseString::FromFormat(L"hh\n%s\\mui\\%s\n", GetBuildFolder(), address);
}

}  // namespace test
