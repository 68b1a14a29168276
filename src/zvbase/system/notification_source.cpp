#include "zv/system/notification_source.h"

#include <utility>
#include <vector>

#include "factories.h"
#include "notification_records.h"
#include "raw_source.h"
#include "zv/runtime/create_object.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/weak_containers.h"

namespace Win32 {
namespace {

using Source = SystemNotificationSource;

constexpr char kTag[] = "sysnotify";

/// An observer's filter, and the registration with Windows that lasts as long as the observer's.
class ObserverData : public Faces<BaseFace> {
 public:
  ObserverData(Value filter, FacePtr<BaseFace> registration)
      : filter_(std::move(filter)), registration_(std::move(registration)) {}

  bool Accepts(const Event::Info& event) const {
    if (event.name.view().starts_with(Source::kSessionEvents)) {
      return filter_.type() != Value::Type::kNumber ||
             filter_ == event.GetValue(Source::kSessionValue);
    }
    if (event.name.view().starts_with(Source::kDeviceEvents)) {
      return AcceptsDevice(event.GetValue(Source::kDeviceValue));
    }
    return true;
  }

 private:
  bool AcceptsDevice(const Value& device) const {
    if (filter_.type() != device.type()) return false;
    switch (filter_.type()) {
      case Value::Type::kNumber:
        return (filter_.GetNumber(kTag) & device.GetNumber(kTag)) != 0;
      case Value::Type::kString:
        return filter_.GetString(kTag).empty() || filter_ == device;
      default:
        return filter_ == device;
    }
  }

  const Value filter_;
  const FacePtr<BaseFace> registration_;
};

class SystemNotificationSourceImpl : public Faces<Source, RawSystemNotificationSource::Observer> {
 public:
  void Subscribe() {
    Cleanup::Manager::Get()->Register(FacePtr<Cleanup::Item>(this));
    raw_source_->SetObserver(FacePtr<RawSystemNotificationSource::Observer>(this));
  }

  bool Prune(bool flag) override {
    const auto item = Query<Cleanup::Item>(events_);
    return item && item->Prune(flag);
  }

  void ObserveDevice(const FacePtr<Event::Observer>& observer, const Value& filter,
                     const BaseString& name) override {
    events_->Observe(observer, name.empty() ? kDeviceEvents : name,
                     Value(Make<ObserverData>(filter, FindOrRegisterDevice(filter))));
  }

  void ObserveHwConfig(const FacePtr<Event::Observer>& observer, const BaseString& name) override {
    events_->Observe(observer, name.empty() ? kHwConfigEvents : name, {});
  }

  void ObserveSession(const FacePtr<Event::Observer>& observer, const Value& filter,
                      const BaseString& name) override {
    events_->Observe(observer, name.empty() ? kSessionEvents : name,
                     Value(Make<ObserverData>(filter, raw_source_->GetSessionTicket())));
  }

  void ObservePower(const FacePtr<Event::Observer>& observer, const BaseString& name) override {
    events_->Observe(observer, name.empty() ? kPowerEvents : name, {});
  }

  bool OnRawNotification(std::uint32_t message, std::uint64_t wparam,
                         std::int64_t lparam) override {
    const BaseString name = NameNotification(message, wparam);
    std::vector<Event::Registration> registrations;
    if (!name.empty()) events_->Collect(name, registrations);
    if (registrations.empty()) return false;

    const Event::Info event = MakeNotificationEvent(name, message, wparam, lparam);
    bool refused = false;
    for (const auto& [observer, data] : registrations) {
      if (!data.empty() && !FromBaseFace<ObserverData>(data.GetFace(kTag))->Accepts(event)) {
        continue;
      }
      try {
        refused |= observer->Notify(event) == Event::kHandled;
      } catch (...) {
        // The observers that follow miss the event, but a query already refused stays refused:
        // the suspend or the removal must not go ahead because somebody failed after the refusal.
        if (!refused) throw;
        break;
      }
    }
    return refused;
  }

 private:
  /// Null for the devices that Windows reports unasked.
  FacePtr<BaseFace> FindOrRegisterDevice(const Value& filter) {
    const Binary record = MakeDeviceFilterRecord(filter);
    if (record.empty()) return nullptr;
    // A dead observer's registration must not be found: its handle may mean another device by now.
    Prune(false);

    FacePtr<BaseFace> registration;
    const std::lock_guard lock(devices_mutex_);
    registration = devices_.Find(filter);
    if (!registration) {
      registration = raw_source_->RegisterDevice(record);
      devices_.Set(filter, registration);
    }
    return registration;
  }

  // Before events_, so that the registrations end while their source is still there.
  const FacePtr<RawSystemNotificationSource> raw_source_ = ChooseRawSource();
  const FacePtr<Event::Source> events_ = Object::CreateObject<Event::Source>();

  CriticalSection devices_mutex_;  // Makes finding and registering one step.
  WeakMap<Value, BaseFace> devices_;
};

class SystemNotificationSourceFactory : public Object::TableFactory<> {
 public:
  SystemNotificationSourceFactory() {
    Offer<SystemNotificationSourceImpl>(Source::kClassId, [this] {
      return source_.Get([] {
        auto source = Make<SystemNotificationSourceImpl>();
        source->Subscribe();
        return source;
      });
    });
  }

 private:
  WeakSingleton<SystemNotificationSourceImpl> source_;
};

}  // namespace

FacePtr<BaseFace> MakeSystemNotificationSourceFactory() {
  return Object::MakeFactory<SystemNotificationSourceFactory>();
}

}  // namespace Win32
