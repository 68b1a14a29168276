#include "pipe_stream.h"

#include <algorithm>

namespace Win32::RpNpipe {
namespace {

/// As much as is set aside for bytes of which none have arrived yet.
constexpr std::uint32_t kFirstPieceSize = 64 * 1024;

}  // namespace

OVERLAPPED* OverlappedRecord::Prepare() {
  overlapped_ = {};
  overlapped_.hEvent = blocker_->GetHandle();
  return &overlapped_;
}

std::optional<DWORD> OverlappedRecord::Complete(HANDLE pipe, BOOL succeeded,
                                                const Io::Net::Deadline& deadline) {
  DWORD count = 0;
  if (!succeeded) {
    if (GetLastError() != ERROR_IO_PENDING) return std::nullopt;
    ScopeExit cancel([&] {
      CancelIo(pipe);
      GetOverlappedResult(pipe, &overlapped_, &count, TRUE);
    });
    deadline.WaitFor(blocker_);
    cancel.Dismiss();
  }
  if (!GetOverlappedResult(pipe, &overlapped_, &count, FALSE)) return std::nullopt;
  return count;
}

template <class Function, class Byte>
void PipeStream::Transfer(Function function, Byte* bytes, std::uint32_t count,
                          const char* failure) {
  for (std::uint32_t done = 0; done < count;) {
    deadline_.Check();
    const BOOL succeeded =
        function(handle(), bytes + done, count - done, nullptr, record_.Prepare());
    const std::optional<DWORD> transferred = record_.Complete(handle(), succeeded, deadline_);
    if (!transferred) throw Error::WithInternalLayer(failure, kTag, GetLastError());
    done += *transferred;
  }
}

void PipeStream::WriteAll(const void* bytes, std::uint32_t count) {
  Transfer(WriteFile, static_cast<const std::uint8_t*>(bytes), count, "wr(%d)");
}

void PipeStream::ReadAll(void* bytes, std::uint32_t count) {
  Transfer(ReadFile, static_cast<std::uint8_t*>(bytes), count, "rd(%d)");
}

Binary PipeStream::ReadClaimed(std::uint32_t count) {
  Binary bytes;
  while (bytes.size() < count) {
    const std::uint32_t piece =
        std::min(count - bytes.size(), std::max(bytes.size(), kFirstPieceSize));
    ReadAll(bytes.Extend(piece), piece);
  }
  return bytes;
}

}  // namespace Win32::RpNpipe
