#pragma once

#include "zv/framework/blocker.h"
#include "zv/runtime/base_string.h"

namespace Win32 {

/// A Windows mutex. `Wait` takes it as soon as it is free or abandoned; a thread that ends while
/// holding it abandons it. It also has the face `Win32::BlockerInfo`.
struct Mutex : Mt::Blocker {
  using Base = Mt::Blocker;
  static constexpr wchar_t kId[] = L"IID_Win32::Mutex";

  struct Creator;

  /// Takes the mutex if that needs no waiting.
  virtual bool TryAcquire() = 0;
  /// Gives it up once. Throws the Windows error when the calling thread does not hold it.
  virtual void Unlock() = 0;
  /// The mutex's `HANDLE`, which this object owns.
  virtual void* GetHandle() = 0;
};

struct Mutex::Creator : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Win32::Mutex::Creator";
  static constexpr wchar_t kClassId[] = L"CID_Win32::Mutex_Creator";

  /// Takes over a mutex's `HANDLE`, and closes it.
  virtual FacePtr<Mutex> Wrap(void* mutex) = 0;
  /// Creates the mutex, or opens it when the name exists; an empty name makes an unnamed one.
  /// `owned` applies only to a new one. `security` is a `SECURITY_ATTRIBUTES`; it and `created`
  /// may be null. Throws the Windows error.
  virtual FacePtr<Mutex> Create(const BaseString& name, bool owned, void* security,
                                bool* created) = 0;
};

}  // namespace Win32
