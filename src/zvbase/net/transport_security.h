#pragma once

#include <windows.h>

#include "zv/framework/mutex.h"
#include "zv/runtime/unique_handle.h"

namespace Io::Net {

/// For the transports' pipes and mutexes: full control for the creating account, the system and
/// the administrators, and what connecting and waiting need for every authenticated user.
class TransportSecurity {
 public:
  /// What every authenticated user may do.
  enum class UserRights : DWORD {
    /// Wait on it and release it.
    kMutex = GENERIC_READ | GENERIC_WRITE | SYNCHRONIZE,
    /// Connect, read, write and wait, but make no instance: on a pipe, `GENERIC_WRITE` would
    /// include `FILE_CREATE_PIPE_INSTANCE`, with which a process could serve our clients.
    kPipe = FILE_GENERIC_READ | FILE_WRITE_DATA,
  };

  explicit TransportSecurity(UserRights user_rights = UserRights::kMutex);

  SECURITY_ATTRIBUTES* attributes() { return &attributes_; }

 private:
  UniqueHandle<PSECURITY_DESCRIPTOR, LocalFree> descriptor_;
  SECURITY_ATTRIBUTES attributes_{};
};

/// Creates or opens a mutex whose name all sessions share. An empty name makes an unnamed one.
FacePtr<Win32::Mutex> CreateMutexObject(const BaseString& name, bool owned,
                                        SECURITY_ATTRIBUTES* security, bool* created = nullptr);

/// A new mutex that keeps `name` taken on the whole machine; null when it is taken already.
FacePtr<Win32::Mutex> ClaimName(const BaseString& name, bool owned);

}  // namespace Io::Net
