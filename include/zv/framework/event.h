#pragma once

#include <cstdint>
#include <map>
#include <vector>

#include "zv/runtime/value.h"

namespace Event {

/// An event: a name of "/"-separated words, and named values.
struct Info {
  /// Empty when the event has no such value.
  Value GetValue(const BaseString& value_name) const {
    const auto found = values.find(value_name);
    return found == values.end() ? Value() : found->second;
  }

  BaseString name;
  std::map<BaseString, Value> values = {};
};

/// The answer of an observer that has handled an event.
inline constexpr std::uint32_t kHandled = 1;

struct Observer : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Event::Observer";

  /// Returns `kHandled` or 0.
  virtual std::uint32_t Notify(const Info& event) = 0;
};

/// An observer, and the data that it was registered with.
struct Registration {
  FacePtr<Observer> observer;
  Value data;
};

/// Delivers events on the notifying thread, with no lock held, in the order of registration.
/// What an observer throws reaches the notifier, and the observers after it are not called.
/// It also has the face `Cleanup::Item`.
struct Source : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Event::Source";
  static constexpr wchar_t kClassId[] = L"CID_Event::Source";

  /// Calls all observers of the event. Returns `kHandled` when any of them did.
  virtual std::uint32_t Notify(const Info& event) = 0;
  /// Registers `observer`, without keeping it alive, for the events called `name` and those whose
  /// name begins with it and a "/". After the observer's end, `data` is released by the source's
  /// next operation or clean-up pass.
  virtual void Observe(const FacePtr<Observer>& observer, const BaseString& name,
                       const Value& data) = 0;
  /// Appends the registrations that an event of that name reaches.
  virtual void Collect(const BaseString& event_name, std::vector<Registration>& found) = 0;
  /// Like `Notify`, for registrations that were collected before.
  virtual std::uint32_t NotifyCollected(const Info& event, bool stop_when_handled,
                                        const std::vector<Registration>& registrations) = 0;
};

}  // namespace Event
