#pragma once

#include <windows.h>

#include <cstdint>
#include <optional>
#include <utility>

#include "deadline.h"
#include "zv/runtime/unique_handle.h"

namespace Win32::RpNpipe {

inline constexpr char kTag[] = "rpnpipe";

/// Runs one overlapped operation at a time to its end, in a wait that can be interrupted.
class OverlappedRecord {
 public:
  /// The record for the next operation.
  OVERLAPPED* Prepare();
  /// Takes what the operation's function returned, and gives the number of bytes transferred.
  /// Nothing means that it failed with the last-error value. Even when this throws, Windows is
  /// done with the operation's buffer.
  std::optional<DWORD> Complete(HANDLE pipe, BOOL succeeded, const Io::Net::Deadline& deadline);

 private:
  const FacePtr<Mt::EventBasedBlocker> blocker_ =
      Object::CreateObject<Mt::EventBasedBlocker>(Mt::EventBasedBlocker::kManualResetClassId);
  OVERLAPPED overlapped_{};
};

/// One end of a connected pipe. Its operations throw "wr(%d)" and "rd(%d)".
class PipeStream {
 public:
  explicit PipeStream(KernelHandle pipe) : pipe_(std::move(pipe)) {}

  HANDLE handle() const { return pipe_.get(); }
  void SetDeadline(Io::Net::Deadline deadline) { deadline_ = deadline; }

  void WriteAll(const void* bytes, std::uint32_t count);
  void ReadAll(void* bytes, std::uint32_t count);
  /// For a count that the peer claims: the buffer grows only as the bytes arrive.
  Binary ReadClaimed(std::uint32_t count);

 private:
  /// Repeats `WriteFile` or `ReadFile` until all the bytes are done.
  template <class Function, class Byte>
  void Transfer(Function function, Byte* bytes, std::uint32_t count, const char* failure);

  const KernelHandle pipe_;
  OverlappedRecord record_;
  Io::Net::Deadline deadline_;
};

}  // namespace Win32::RpNpipe
