#pragma once

// An object to call from another process. A program that links `test_probe` offers its class, its
// proxy and its stub.

#include <cstdint>

#include "zv/runtime/critical_section.h"
#include "zv/runtime/impl.h"
#include "zv/runtime/value.h"

namespace test {

struct Probe : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Test::Probe";
  static constexpr wchar_t kClassId[] = L"CID_Test::Probe";
  /// The same object for everybody, while anybody holds it.
  static constexpr wchar_t kSharedClassId[] = L"CID_Test::SharedProbe";

  enum Method : std::uint32_t {
    kNothing,
    kEcho,
    kAppend,
    kFail,
    kBounce,
    kKeep,
    kGetKept,
    kCreate,
    kBlock,
    kAsk,
  };

  enum class Fact : std::uint32_t {
    kProcessId,
    kThreadId,
    kLanguageId,
    // Counts for the object's whole process.
    kLiveProbes,
    kBlockedCalls,
    kInterruptedCalls,
  };

  virtual void Nothing() = 0;
  virtual Value Echo(const Value& value) = 0;
  /// Returns the length that `text` had before.
  virtual std::uint32_t Append(BaseString& text, const BaseString& suffix) = 0;
  /// Throws `error`, or a standard exception when it has no layers. `unused` only travels along.
  virtual void Fail(const Error& error, const FacePtr<Probe>& unused) = 0;
  /// Has `other` bounce back with one less, down to 0. Returns `depth`, counted on the way back.
  virtual std::uint32_t Bounce(const FacePtr<Probe>& other, std::uint32_t depth) = 0;
  /// Holds `other` in place of what it held before.
  virtual void Keep(const FacePtr<Probe>& other) = 0;
  virtual FacePtr<Probe> GetKept() = 0;
  /// Creates the class in the object's process, on the thread that serves the call.
  virtual FacePtr<Probe> Create(const BaseString& class_name) = 0;
  /// Waits until the thread is interrupted.
  virtual void Block() = 0;
  virtual std::uint32_t Ask(Fact fact) = 0;
};

/// A test overrides the operation that it wants to watch.
class ProbeImpl : public Faces<Probe> {
 public:
  ProbeImpl();
  ~ProbeImpl();

  /// What `Ask` answers on this thread.
  static std::uint32_t Tell(Fact fact);

  void Nothing() override {}
  Value Echo(const Value& value) override { return value; }
  std::uint32_t Append(BaseString& text, const BaseString& suffix) override;
  void Fail(const Error& error, const FacePtr<Probe>& unused) override;
  std::uint32_t Bounce(const FacePtr<Probe>& other, std::uint32_t depth) override;
  void Keep(const FacePtr<Probe>& other) override;
  FacePtr<Probe> GetKept() override;
  FacePtr<Probe> Create(const BaseString& class_name) override;
  void Block() override;
  std::uint32_t Ask(Fact fact) override { return Tell(fact); }

 private:
  CriticalSection mutex_;  // Guards kept_.
  FacePtr<Probe> kept_;
};

}  // namespace test
