#pragma once

#include "zv/runtime/face_ptr.h"

namespace Cleanup {

/// Something that collects dead entries until it is asked to drop them.
struct Item : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Cleanup::Item";

  /// Drops what is dead, and tells whether there was any. Called on any thread at any time, with
  /// the flag of `Manager::RunPass`.
  virtual bool Prune(bool flag) = 0;
};

/// Knows the items of the process. It has no thread: a pass runs on whoever asks for it.
struct Manager : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Cleanup::Manager";

  ZV_INFRA static FacePtr<Manager> Get();

  /// Prunes every item, passing `flag` on. An item that throws is skipped.
  virtual void RunPass(bool flag) = 0;
  /// Adds an item without keeping it alive.
  virtual void Register(const FacePtr<Item>& item) = 0;
};

}  // namespace Cleanup
