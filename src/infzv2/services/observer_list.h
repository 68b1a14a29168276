#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

#include "zv/runtime/critical_section.h"
#include "zv/runtime/weak_ptr.h"

/// Observers that are not kept alive, each with what it has subscribed to, in the order in which
/// they came. Neither an observer nor a subscription is touched under the list's lock.
template <class Observer, class Subscription>
class ObserverList {
 public:
  using Match = std::pair<FacePtr<Observer>, Subscription>;

  void Add(const FacePtr<Observer>& observer, Subscription subscription) {
    Prune();
    auto entry = std::make_shared<Entry>(observer, std::move(subscription));
    const std::lock_guard lock(mutex_);
    entries_.push_back(std::move(entry));
  }

  /// The live observers whose subscription `wants` accepts.
  template <class Predicate>
  std::vector<Match> Select(Predicate wants) {
    Prune();
    std::vector<Match> matches;
    for (const auto& entry : CopyEntries()) {
      if (!wants(entry->subscription)) continue;
      if (auto observer = entry->observer.Lock(true)) {
        matches.emplace_back(std::move(observer), entry->subscription);
      }
    }
    return matches;
  }

  /// Drops the entries of dead observers, and tells whether there were any.
  bool Prune() {
    Entries dead;
    const std::lock_guard lock(mutex_);
    const auto first_dead = std::stable_partition(
        entries_.begin(), entries_.end(), [](auto& entry) { return !entry->observer.IsExpired(); });
    dead.assign(first_dead, entries_.end());
    entries_.erase(first_dead, entries_.end());
    return !dead.empty();
  }

 private:
  struct Entry {
    Entry(const FacePtr<Observer>& observer, Subscription subscription)
        : observer(observer), subscription(std::move(subscription)) {}

    const WeakPtr<Observer> observer;
    const Subscription subscription;
  };
  using Entries = std::vector<std::shared_ptr<Entry>>;

  Entries CopyEntries() {
    const std::lock_guard lock(mutex_);
    return entries_;
  }

  CriticalSection mutex_;  // Guards entries_.
  Entries entries_;
};
