/*
 * Presents an Io::File as a COM IStream. Each stream object keeps its own position and its own
 * idea of the size, while the bytes stay in the shared file. Read and CopyTo both draw on
 * ReadPieces, which stops at that size; Write and SetSize change the file first and then the
 * fields. Calls into the file run inside ResultOf, which turns exceptions into HRESULTs. Only the
 * reference count is atomic; position and size are plain fields.
 */
#include "zv/io/com_stream.h"

#include <objidl.h>

#include <algorithm>
#include <atomic>
#include <utility>

#include "zv/runtime/not_null.h"

namespace Win32 {
namespace {

/// Never a code that a COM caller would take for success.
HRESULT ToFailure(const Error& error) noexcept {
  constexpr std::uint32_t kLastWindowsCode = 0xFFFF;
  std::size_t layer = 0;
  if (!error.TranslateIndex(0, layer)) return E_FAIL;
  const std::uint32_t code = error.layers()[layer].code;
  // With the top bit set the code is already a failing HRESULT and passes unchanged.
  if (FAILED(code)) return static_cast<HRESULT>(code);
  // A Windows code such as 5 becomes 0x80070005. Zero would turn into S_OK, and the macro keeps
  // only the low 16 bits of anything above 0xFFFF, so both become E_FAIL instead.
  return code == ERROR_SUCCESS || code > kLastWindowsCode ? E_FAIL : HRESULT_FROM_WIN32(code);
}

/// Runs `action` at the COM boundary, which no exception may cross.
template <class Action>
HRESULT ResultOf(Action action) noexcept {
  try {
    action();
    return S_OK;
  } catch (const Error& error) {
    return ToFailure(error);
  } catch (const std::bad_alloc&) {
    return E_OUTOFMEMORY;
  } catch (...) {
    return E_FAIL;
  }
}

DWORD ToMode(std::uint32_t capabilities) {
  // A file with neither capability also ends up as STGM_READ.
  if (capabilities == (Io::File::kReadable | Io::File::kWritable)) return STGM_READWRITE;
  return capabilities == Io::File::kWritable ? STGM_WRITE : STGM_READ;
}

class StreamImpl final : public IStream {
 public:
  StreamImpl(FacePtr<Io::File> file, std::uint64_t position, std::uint64_t size)
      : file_(std::move(file)), position_(position), size_(size) {}

  STDMETHODIMP QueryInterface(REFIID iid, void** object) override {
    if (!object) return E_POINTER;
    *object = nullptr;
    if (iid != __uuidof(IUnknown) && iid != __uuidof(IStream)) return E_NOINTERFACE;
    // The reference is counted before the pointer is handed out, since the caller owes one Release
    // for it.
    AddRef();
    *object = static_cast<IStream*>(this);
    return S_OK;
  }

  STDMETHODIMP_(ULONG) AddRef() override { return ++references_; }

  STDMETHODIMP_(ULONG) Release() override {
    // The count is kept in a local because no member may be touched after the delete, and because
    // another thread may change it meanwhile.
    const ULONG left = --references_;
    if (left == 0) delete this;
    return left;
  }

  STDMETHODIMP Read(void* buffer, ULONG count, ULONG* read) override {
    if (!buffer && count != 0) return STG_E_INVALIDPOINTER;
    return ResultOf([&] {
      auto* next = static_cast<std::uint8_t*>(buffer);
      // A short read still returns S_OK, and at the end of the file `read` becomes 0, so callers
      // must look at that count.
      const ULONG done = ReadPieces(
          count, [&](const Binary& piece) { next = std::copy(piece.begin(), piece.end(), next); });
      if (read) *read = done;
    });
  }

  STDMETHODIMP Write(const void* buffer, ULONG count, ULONG* written) override {
    if (!buffer && count != 0) return STG_E_INVALIDPOINTER;
    return ResultOf([&] {
      // The file is written first, so an exception leaves position and size as they were. Writing
      // 5 bytes at position 10 of a 12-byte file moves both to 15.
      file_->Write(position_, Binary(buffer, count));
      position_ += count;
      size_ = std::max(size_, position_);
      if (written) *written = count;
    });
  }

  STDMETHODIMP Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* new_position) override {
    // Indexed by STREAM_SEEK_SET, STREAM_SEEK_CUR and STREAM_SEEK_END, which are 0, 1 and 2. A
    // negative move works through unsigned wrap-around: from 10, a move of -4 gives 6. An unknown
    // origin moves nothing but still reports the position.
    const std::uint64_t origins[] = {0, position_, size_};
    const bool is_known = origin <= STREAM_SEEK_END;
    if (is_known) position_ = origins[origin] + static_cast<std::uint64_t>(move.QuadPart);
    if (new_position) new_position->QuadPart = position_;
    return is_known ? S_OK : STG_E_INVALIDFUNCTION;
  }

  STDMETHODIMP SetSize(ULARGE_INTEGER size) override {
    return ResultOf([&] {
      // The position is left alone even when it now lies beyond the end; ReadPieces then finds
      // nothing to read.
      file_->SetSize(size.QuadPart);
      size_ = size.QuadPart;
    });
  }

  STDMETHODIMP CopyTo(IStream* target, ULARGE_INTEGER count, ULARGE_INTEGER* read,
                      ULARGE_INTEGER* written) override {
    if (!target) return STG_E_INVALIDPOINTER;
    // Limited before the cast, which would otherwise drop the upper half of a 64-bit count. A
    // larger request is copied in part, as `read` shows.
    const auto wanted = static_cast<ULONG>(std::min<ULONGLONG>(count.QuadPart, Binary::kMaxSize));
    Binary bytes;
    HRESULT result =
        ResultOf([&] { ReadPieces(wanted, [&](const Binary& piece) { bytes += piece; }); });
    if (FAILED(result)) return result;
    if (read) read->QuadPart = bytes.size();

    // Some streams refuse a null buffer even for no bytes.
    const void* const buffer = bytes.empty() ? static_cast<const void*>("") : bytes.data();
    ULONG done = 0;
    result = target->Write(buffer, bytes.size(), &done);
    if (SUCCEEDED(result) && written) written->QuadPart = done;
    return result;
  }

  STDMETHODIMP Commit(DWORD /*flags*/) override {
    return ResultOf([&] { file_->Flush(); });
  }

  // Writes go straight to the file, so there is nothing held back to discard.
  STDMETHODIMP Revert() override { return S_OK; }

  STDMETHODIMP LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  STDMETHODIMP UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override {
    return STG_E_INVALIDFUNCTION;
  }

  // The flag only says whether a name is wanted. No name is given either way: pwcsName stays null
  // and the caller has nothing to free.
  STDMETHODIMP Stat(STATSTG* status, DWORD /*flag*/) override {
    if (!status) return STG_E_INVALIDPOINTER;
    *status = {};
    return ResultOf([&] {
      status->type = STGTY_STREAM;
      // Asks the file rather than using size_, so changes made by other holders show here.
      status->cbSize.QuadPart = file_->GetSize();
      status->grfMode = ToMode(file_->GetCapabilities());
    });
  }

  STDMETHODIMP Clone(IStream** clone) override {
    if (!clone) return STG_E_INVALIDPOINTER;
    *clone = nullptr;
    // The clone shares the file but starts with copies of position and size, which then go their
    // own way.
    return ResultOf([&] { *clone = new StreamImpl(file_, position_, size_); });
  }

 private:
  /// Gives `take` at most `count` bytes, and returns how many. A failure leaves the position.
  template <class Take>
  ULONG ReadPieces(ULONG count, Take take) {
    // Taking the smaller value keeps the subtraction from wrapping: at position 120 of 100 bytes
    // the rest is 0.
    const std::uint64_t rest = size_ - std::min(position_, size_);
    const auto wanted = static_cast<ULONG>(std::min<std::uint64_t>(count, rest));
    ULONG done = 0;
    while (done < wanted) {
      // The file may return less than asked, so the loop continues after what came. The slice cuts
      // any surplus, which would overrun the caller's buffer and make `wanted - done` wrap.
      const Binary piece = file_->Read(position_ + done, wanted - done).Slice(0, wanted - done);
      if (piece.empty()) break;  // Another holder has shortened the file.
      take(piece);
      done += piece.size();
    }
    position_ += done;
    return done;
  }

  // Starts at one, the reference that belongs to whoever created the object.
  std::atomic<ULONG> references_ = 1;
  const FacePtr<Io::File> file_;
  std::uint64_t position_;
  // Taken at creation or from the cloned stream, raised by Write and replaced by SetSize. Reads do
  // not go past it even if another holder has made the file longer.
  std::uint64_t size_;
};

}  // namespace

void IStreamOnFile::Releaser::operator()(IStream* stream) const noexcept { stream->Release(); }

IStreamOnFile::Pointer IStreamOnFile::Create(const FacePtr<Io::File>& file,
                                             std::uint64_t position) {
  return Pointer(new StreamImpl(file, position, NotNull(file)->GetSize()));
}

}  // namespace Win32
