#include <algorithm>
#include <memory>
#include <vector>

#include "zv/runtime/cleanup.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/scope_guards.h"
#include "zv/runtime/weak_ptr.h"

namespace Cleanup {
namespace {

class ManagerImpl : public Faces<Manager> {
 public:
  void RunPass(bool flag) override {
    for (const Entry& entry : CopyLiveEntries()) {
      if (const FacePtr<Item> item = entry->Lock()) IgnoreFailure([&] { item->Prune(flag); });
    }
  }

  void Register(const FacePtr<Item>& item) override {
    Entry entry = std::make_shared<WeakPtr<Item>>(item);
    const std::lock_guard lock(mutex_);
    // Keeps the list within twice the live items in a process where nobody ever runs a pass.
    if (entries_.size() >= sweep_at_) Sweep();
    entries_.push_back(std::move(entry));
  }

 private:
  using Entry = std::shared_ptr<WeakPtr<Item>>;

  static constexpr std::size_t kFirstSweep = 16;

  void Sweep() {
    std::erase_if(entries_, [](const Entry& entry) { return entry->IsExpired(); });
    sweep_at_ = std::max(kFirstSweep, 2 * entries_.size());
  }

  std::vector<Entry> CopyLiveEntries() {
    const std::lock_guard lock(mutex_);
    Sweep();
    return entries_;
  }

  CriticalSection mutex_;  // Guards everything below.
  std::vector<Entry> entries_;
  std::size_t sweep_at_ = kFirstSweep;
};

}  // namespace

FacePtr<Manager> Manager::Get() {
  static Manager* const manager =
      Impl<ManagerImpl, Object::FactoryRegistration::NoLockerFactory>::New().Detach();
  return FacePtr(manager);
}

}  // namespace Cleanup
