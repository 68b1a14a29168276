/*
 * Offers Win32 mutexes as framework objects, either created by name or wrapped around a handle
 * that the caller already has. Blocking waits go through the calling thread's `WaitForAny`, so an
 * interruption can end them. Acquisitions and releases made through these objects are counted in
 * the thread's `held_mutexes`, and a system thread is parked for reuse only while that count is
 * zero.
 */
#include "zv/framework/mutex.h"

#include <windows.h>

#include <utility>

#include "factories.h"
#include "system_thread.h"
#include "zv/runtime/factory.h"

namespace Win32 {
namespace {

int& HeldMutexes() { return Mt::SystemThread::GetThread().held_mutexes; }

class MutexImpl : public Faces<Mutex, BlockerInfo> {
 public:
  explicit MutexImpl(KernelHandle mutex) : mutex_(std::move(mutex)) {}

  bool Wait() override {
    const HANDLE mutex = mutex_.get();
    Mt::SystemThread::GetThread().WaitForAny({&mutex, 1});
    return OnSignaled();
  }

  bool TryAcquire() override {
    const DWORD outcome = WaitForSingleObject(mutex_.get(), 0);
    if (outcome == WAIT_FAILED) throw Error::FromLastError();
    // An abandoned mutex counts as acquired too: Windows has then given it to this thread, so it
    // must be counted.
    return outcome != WAIT_TIMEOUT && OnSignaled();
  }

  void Unlock() override {
    if (!ReleaseMutex(mutex_.get())) throw Error::FromLastError();
    --HeldMutexes();
  }

  void* GetHandle() override { return mutex_.get(); }

  bool OnSignaled() override {
    ++HeldMutexes();
    return true;
  }

 private:
  const KernelHandle mutex_;
};

class MutexFactory : public Object::TableFactory<Mutex::Creator> {
 public:
  MutexFactory() { OfferSelf<Creator>(); }

  FacePtr<Mutex> Wrap(void* mutex) override {
    KernelHandle handle(mutex);
    if (!handle) throw Error::FromSystemError(ERROR_INVALID_HANDLE);
    return Make<MutexImpl>(std::move(handle));
  }

  FacePtr<Mutex> Create(const BaseString& name, bool owned, void* security,
                        bool* created) override {
    SetLastError(ERROR_SUCCESS);
    KernelHandle handle(CreateMutexW(static_cast<SECURITY_ATTRIBUTES*>(security), owned,
                                     name.empty() ? nullptr : name.c_str()));
    if (!handle) throw Error::FromLastError(name.c_str());
    const bool is_new = GetLastError() != ERROR_ALREADY_EXISTS;
    if (created) *created = is_new;
    // Windows ignores the request for ownership when the named mutex already exists, so only a new
    // one is counted as held.
    if (owned && is_new) ++HeldMutexes();
    return Make<MutexImpl>(std::move(handle));
  }
};

}  // namespace
}  // namespace Win32

FacePtr<BaseFace> MakeMutexFactory() { return Object::MakeFactory<Win32::MutexFactory>(); }
