#pragma once

// Containers that do not keep their members alive. Any thread may use them. A member is neither
// locked nor let go of under a container's lock, since both can run the member's own code.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <utility>
#include <vector>

#include "zv/runtime/cleanup.h"
#include "zv/runtime/critical_section.h"
#include "zv/runtime/impl.h"
#include "zv/runtime/weak_ptr.h"

/// Members under keys. Dead entries go when they are met, and in the clean-up manager's passes.
template <class Key, class T>
class WeakMap {
 public:
  WeakMap() : contents_(Make<Contents>()) { Cleanup::Manager::Get()->Register(contents_); }
  WeakMap(const WeakMap&) = delete;
  WeakMap& operator=(const WeakMap&) = delete;

  /// The live member under `key`, or null. Find-or-create needs the caller's own lock.
  FacePtr<T> Find(const Key& key) const { return contents_->Find(key); }
  /// Replaces the member under `key`; null removes the key.
  void Set(const Key& key, const FacePtr<T>& member) { contents_->Set(key, member); }
  /// The live members, in the order of their keys.
  std::vector<FacePtr<T>> GetAll() const { return contents_->GetAll(); }
  /// Erases the dead entries, and tells whether there were any.
  bool Prune() { return contents_->Prune(false); }

 private:
  class Contents : public Faces<Cleanup::Item> {
   public:
    FacePtr<T> Find(const Key& key) {
      std::unique_lock lock(mutex_);
      const auto found = entries_.find(key);
      if (found == entries_.end()) return nullptr;
      const Entry entry = found->second;
      lock.unlock();

      FacePtr<T> member = entry->Lock(true);
      if (!member) EraseIfDead(key);
      return member;
    }

    void Set(const Key& key, const FacePtr<T>& member) {
      Entry entry = member ? std::make_shared<WeakPtr<T>>(member) : nullptr;
      typename Entries::node_type replaced;
      const std::lock_guard lock(mutex_);
      replaced = entries_.extract(key);
      if (entry) entries_.emplace(key, std::move(entry));
    }

    std::vector<FacePtr<T>> GetAll() {
      std::vector<FacePtr<T>> members;
      const std::vector<Entry> entries = CopyEntries();
      for (const Entry& entry : entries) {
        if (FacePtr<T> member = entry->Lock(true)) members.push_back(std::move(member));
      }
      if (members.size() < entries.size()) Prune(false);
      return members;
    }

    bool Prune(bool /*flag*/) override {
      Entries dead;
      const std::lock_guard lock(mutex_);
      for (auto next = entries_.begin(); next != entries_.end();) {
        const auto entry = next++;
        if (entry->second->IsExpired()) dead.insert(entries_.extract(entry));
      }
      return !dead.empty();
    }

   private:
    // Shared, so that it can be locked after the container's lock has been left.
    using Entry = std::shared_ptr<WeakPtr<T>>;
    using Entries = std::map<Key, Entry>;

    std::vector<Entry> CopyEntries() {
      std::vector<Entry> copy;
      const std::lock_guard lock(mutex_);
      copy.reserve(entries_.size());
      for (const auto& [key, entry] : entries_) copy.push_back(entry);
      return copy;
    }

    void EraseIfDead(const Key& key) {
      typename Entries::node_type dead;
      const std::lock_guard lock(mutex_);
      const auto found = entries_.find(key);
      if (found != entries_.end() && found->second->IsExpired()) dead = entries_.extract(found);
    }

    CriticalSection mutex_;  // Guards entries_.
    Entries entries_;
  };

  FacePtr<Contents> contents_;
};

/// Members in the order in which they were added.
template <class T>
class WeakList {
 public:
  void Add(const FacePtr<T>& member) { members_.Set(next_key_++, member); }
  /// The live members.
  std::vector<FacePtr<T>> GetAll() const { return members_.GetAll(); }
  /// Erases the dead entries, and tells whether there were any.
  bool Prune() { return members_.Prune(); }

 private:
  WeakMap<std::uint64_t, T> members_;
  std::atomic<std::uint64_t> next_key_ = 0;
};
