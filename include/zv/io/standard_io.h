#pragma once

#include "zv/io/text.h"
#include "zv/runtime/face_ptr.h"

namespace System {

/// The process's standard handles as text streams: UTF-16 on a console, the ANSI code page on a
/// file or pipe, and a null stream where there is no handle.
///
/// There is one such object, which keeps the handles that it found when it was first created.
/// Creating it throws "in-hdl(%d)" or "out-hdl(%d)" while one of them is `INVALID_HANDLE_VALUE`.
struct StandardIo : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_System::StandardIo";
  static constexpr wchar_t kClassId[] = L"CID_System::StandardIo";

  /// For one reader at a time. On a console, Ctrl+Z ends it. Reading throws "rd-con(%d)" or
  /// "rd-stdin-redir(%d)".
  virtual FacePtr<Io::Text::Source> GetInput() = 0;
  /// Standard output or, with `error`, standard error: unbuffered, and for any thread. Writing
  /// throws "wr-con(%d)" or "wr-stdout-redir(%d)".
  virtual FacePtr<Io::Text::Sink> GetOutput(bool error) = 0;
};

}  // namespace System
