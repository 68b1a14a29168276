#pragma once

#include <cryptopp/cryptlib.h>

#include <memory>
#include <optional>
#include <utility>

#include "library_call.h"
#include "zv/runtime/critical_section.h"
#include "zv/runtime/impl.h"

namespace Encryption {

/// The text codes with which an `AccumulatingSink` refuses an operation that comes out of turn.
struct Refusals {
  const char* write;
  const char* terminate;
  const char* get;
  const char* tag;
};

/// What digests, signers and verifiers share: one message goes into an accumulator, `Terminate`
/// makes the result of it, and `Get` answers from then on.
template <class Face, class Result, class Accumulator>
class AccumulatingSink : public Faces<Face> {
 public:
  void Write(const Binary& data) override {
    const std::lock_guard lock(mutex_);
    if (!accumulator_) throw Error::WithInternalLayer(refusals_.write, refusals_.tag);
    CallLibrary(refusals_.tag, [&] { accumulator_->Update(data.data(), data.size()); });
  }

  void Terminate() override {
    const std::lock_guard lock(mutex_);
    if (!accumulator_) throw Error::WithInternalLayer(refusals_.terminate, refusals_.tag);
    // Used up by a failure too: it may have restarted, and would then stand for the empty message.
    const std::unique_ptr<Accumulator> accumulator = std::move(accumulator_);
    result_ = CallLibrary(refusals_.tag, [&] { return Finish(*accumulator); });
  }

  Result Get() override {
    const std::lock_guard lock(mutex_);
    if (!result_) throw Error::WithInternalLayer(refusals_.get, refusals_.tag);
    return *result_;
  }

 protected:
  AccumulatingSink(const Refusals& refusals, std::unique_ptr<Accumulator> accumulator)
      : refusals_(refusals), accumulator_(std::move(accumulator)) {}
  ~AccumulatingSink() = default;

 private:
  virtual Result Finish(Accumulator& accumulator) = 0;

  const Refusals& refusals_;
  CriticalSection mutex_;                     // Guards accumulator_ and result_.
  std::unique_ptr<Accumulator> accumulator_;  // Null once terminated.
  std::optional<Result> result_;
};

}  // namespace Encryption
