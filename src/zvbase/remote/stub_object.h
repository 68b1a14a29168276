#pragma once

#include <cstdint>
#include <list>

#include "zv/framework/thread.h"
#include "zv/remote/proxy_stub.h"
#include "zv/runtime/weak_ptr.h"

namespace Object::Remote {

/// One interface of one exported object, with the stub that calls it.
class StubObject : public Faces<BaseFace> {
 public:
  /// Null when the object has no such face, or the process no stub for it.
  static FacePtr<StubObject> Create(const FacePtr<BaseFace>& object,
                                    const BaseString& interface_id);

  StubObject(const FacePtr<BaseFace>& face, const BaseString& interface_id, FacePtr<Stub> stub);

  /// The caller holds the object meanwhile.
  void Call(std::uint32_t method, CallReadArchive& arguments, CallWriteArchive& results);
  /// Interrupts the threads that are in `Call`. The interruption does not outlast the call.
  void InterruptCalls();

  const BaseString interface_id;
  // Guarded by the stub manager's lock.
  std::uint32_t count = 0;
  FacePtr<BaseFace> strong;  // Null while the peer holds the object only weakly.
  // After `strong`, so that it goes first: a proxy left with it alone would tell its own peer.
  const WeakPtr<BaseFace> weak;

 private:
  struct RunningCall {
    FacePtr<Mt::Thread> thread;
    bool interrupted = false;
  };

  const FacePtr<Stub> stub_;
  CriticalSection mutex_;  // Guards calls_, and is held while interrupting.
  std::list<RunningCall> calls_;
};

}  // namespace Object::Remote
