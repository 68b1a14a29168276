#pragma once

// What every test includes. A test runs on a thread of the framework; when that has ended, the
// heap must be whole and no object left alive (test_main.cpp).

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <ostream>

#include "support/bytes.h"
#include "support/host.h"
#include "support/waiting.h"
#include "zv/runtime/create_object.h"
#include "zv/runtime/impl.h"

std::ostream& operator<<(std::ostream& out, const BaseString& text);
std::ostream& operator<<(std::ostream& out, const Error& error);
void PrintTo(const Binary& bytes, std::ostream* out);

namespace test {

std::ostream& operator<<(std::ostream& out, const LiveObjects& objects);

/// What `action` throws; an `Error` without layers when it throws nothing.
Error ErrorOf(const std::function<void()>& action);
/// The first layer's text code; empty when `action` throws nothing.
BaseString TextCodeOf(const std::function<void()>& action);
/// The first layer's numeric code; 0 when `action` throws nothing.
std::uint32_t CodeOf(const std::function<void()>& action);
/// The first layer's tag; empty when `action` throws nothing.
BaseString TagOf(const std::function<void()>& action);

/// The objects that `action` leaves alive are the kind that the process keeps for its whole life.
void KeepForProcess(const std::function<void()>& action);

/// The most memory that this process has had at one time, touched or not.
std::size_t PeakCommittedBytes();
/// The processor time of all its threads so far, which a busy machine does not stretch.
double ProcessorSeconds();

/// An object without behaviour, which does something when it is destroyed.
class Token : public Faces<BaseFace> {
 public:
  explicit Token(std::function<void()> on_destroyed = [] {})
      : on_destroyed_(std::move(on_destroyed)) {}
  ~Token() { on_destroyed_(); }

 private:
  const std::function<void()> on_destroyed_;
};

}  // namespace test
