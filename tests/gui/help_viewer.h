#pragma once

#include <windows.h>

#include <functional>

#include "support/temp_folder.h"
#include "zv/runtime/unique_handle.h"

namespace test {

/// While it lives, the help viewers that this process starts, and the children that it starts
/// meanwhile, are recorded. A stand-in takes the place of Windows' own viewer, in the Windows
/// folder of the test's prefix, and records nothing without this.
class RecordingViewer {
 public:
  RecordingViewer();
  RecordingViewer(const RecordingViewer&) = delete;
  RecordingViewer& operator=(const RecordingViewer&) = delete;

  /// What the viewer that `action` starts found, a line each: its program, its current folder, its
  /// command line and the arguments that Windows reads in that. Empty when it starts none.
  BaseString Record(const std::function<void()>& action) const;
  /// What `Record` gives for Windows' viewer opening `address`, taken from the folder "mui".
  static BaseString Opening(const BaseString& address);
  /// The arguments of that: the last lines of `Record`, whatever the command line quotes.
  static BaseString ArgumentsOpening(const BaseString& address);

 private:
  DWORD CountProcesses() const;

  const TempFolder folder_;
  const KernelHandle job_;
};

}  // namespace test
