#pragma once

#include <windows.h>

#include <functional>

#include "support/temp_folder.h"
#include "zv/runtime/unique_handle.h"

namespace test {

/// While it lives, this process and the children that it starts get a stand-in for "hh".
class RecordingViewer {
 public:
  RecordingViewer();
  RecordingViewer(const RecordingViewer&) = delete;
  RecordingViewer& operator=(const RecordingViewer&) = delete;
  ~RecordingViewer();

  /// "folder> command line" of the viewer that `action` starts; empty when it starts none.
  BaseString Record(const std::function<void()>& action) const;
  /// What `Record` gives for a viewer that opens `address`, taken from the folder "mui".
  static BaseString Opening(const BaseString& address);

 private:
  DWORD CountProcesses() const;

  const TempFolder folder_;
  const KernelHandle job_;
};

}  // namespace test
