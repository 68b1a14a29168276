#include <string_view>

#include "factories.h"
#include "observer_list.h"
#include "zv/framework/event.h"
#include "zv/runtime/cleanup.h"
#include "zv/runtime/factory.h"

namespace Event {
namespace {

/// Whether `name` is the event's name, or its first words.
bool Covers(std::wstring_view name, std::wstring_view event_name) {
  return event_name.starts_with(name) &&
         (event_name.size() == name.size() || event_name[name.size()] == L'/');
}

class SourceImpl : public Faces<Source, Cleanup::Item> {
 public:
  std::uint32_t Notify(const Info& event) override {
    std::vector<Registration> registrations;
    Collect(event.name, registrations);
    return NotifyCollected(event, false, registrations);
  }

  void Observe(const FacePtr<Observer>& observer, const BaseString& name,
               const Value& data) override {
    observers_.Add(observer, {name, data});
  }

  void Collect(const BaseString& event_name, std::vector<Registration>& found) override {
    const auto is_reached = [&](const Subscription& subscription) {
      return Covers(subscription.name.view(), event_name.view());
    };
    for (const auto& [observer, subscription] : observers_.Select(is_reached)) {
      found.push_back({observer, subscription.data});
    }
  }

  std::uint32_t NotifyCollected(const Info& event, bool stop_when_handled,
                                const std::vector<Registration>& registrations) override {
    std::uint32_t result = 0;
    for (const Registration& registration : registrations) {
      if (registration.observer->Notify(event) != kHandled) continue;
      result = kHandled;
      if (stop_when_handled) break;
    }
    return result;
  }

  bool Prune(bool /*flag*/) override { return observers_.Prune(); }

 private:
  struct Subscription {
    BaseString name;
    Value data;
  };

  ObserverList<Observer, Subscription> observers_;
};

struct SourceFactory : Object::TableFactory<> {
  SourceFactory() {
    Offer<SourceImpl>(Source::kClassId, [] {
      auto source = Make<SourceImpl>();
      Cleanup::Manager::Get()->Register(source);
      return source;
    });
  }
};

}  // namespace
}  // namespace Event

FacePtr<BaseFace> MakeEventSourceFactory() { return Object::MakeFactory<Event::SourceFactory>(); }
