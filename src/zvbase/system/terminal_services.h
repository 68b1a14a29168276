#pragma once

#include <windows.h>
// After <windows.h>, which it needs and does not include.
#include <wtsapi32.h>

#include "zv/runtime/impl.h"
#include "zv/system/session.h"
#include "zvbase/runtime/activation_context.h"

namespace System {

/// The queries of WTSAPI32.DLL, which is bound at run time because old systems do not have it.
class Library : public Faces<BaseFace> {
 public:
  /// Throws "wtsexp:..." when the DLL is there but one of its functions is not.
  Library();

  /// Never throws. Windows does not tell whether a session is locked.
  Session::State QueryState(std::uint32_t session_id) const;

 private:
  template <class T>
  struct Answer;

  template <class T>
  Answer<T> Ask(std::uint32_t session_id, WTS_INFO_CLASS question) const;

  const LibraryHandle module_;
  decltype(WTSQuerySessionInformationW)* query_ = nullptr;
  decltype(WTSFreeMemory)* free_ = nullptr;
};

/// 0 when Windows cannot tell.
std::uint32_t GetProcessSessionId() noexcept;

}  // namespace System
