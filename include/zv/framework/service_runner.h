#pragma once

#include "zv/runtime/base_face.h"

namespace Win32::Scm {

/// Runs the process as a Windows service. A service host offers this class; nothing here does.
struct Runner : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Win32::Scm::Runner";
  static constexpr wchar_t kClassId[] = L"CID_Win32::Scm::Runner";

  virtual void Reserved6() {}
  virtual void Reserved7() {}
  /// Whether the process runs as a service. The runner then also has the face
  /// `Win32::RawSystemNotificationSource`.
  virtual bool IsService() = 0;
};

}  // namespace Win32::Scm
