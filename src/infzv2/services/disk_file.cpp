#include "disk_file.h"

#include <windows.h>

#include <algorithm>
#include <utility>

#include "zv/runtime/impl.h"
#include "zv/runtime/unique_handle.h"

namespace Io::Fs {
namespace {

// The bits of `Path::Access` are those of the capabilities and of Windows' share modes.
static_assert(FILE_SHARE_READ == File::kReadable && FILE_SHARE_WRITE == File::kWritable);

/// Every operation names its position, so any number of threads may use the file.
class DiskFile : public Faces<File> {
 public:
  DiskFile(KernelHandle handle, const BaseString& path, std::uint32_t capabilities)
      : handle_(std::move(handle)), path_(path), capabilities_(capabilities) {}

  std::uint32_t GetCapabilities() override { return capabilities_; }

  std::uint64_t GetSize() override {
    LARGE_INTEGER size;
    Check(GetFileSizeEx(handle_.get(), &size));
    return size.QuadPart;
  }

  void SetSize(std::uint64_t size) override {
    FILE_END_OF_FILE_INFO end{ToOffset(size)};
    Check(SetFileInformationByHandle(handle_.get(), FileEndOfFileInfo, &end, sizeof(end)));
  }

  Binary Read(std::uint64_t position, std::uint32_t count) override {
    const std::uint64_t size = GetSize();
    if (position >= size || count == 0) return {};
    const auto wanted = static_cast<DWORD>(std::min<std::uint64_t>(count, size - position));
    Binary bytes;
    OVERLAPPED at = At(position);
    DWORD read = 0;
    Check(ReadFile(handle_.get(), bytes.CtorPrepareWriting(wanted), wanted, &read, &at) ||
          GetLastError() == ERROR_HANDLE_EOF);
    bytes.SetSize(read);
    return bytes;
  }

  void Write(std::uint64_t position, const Binary& data) override {
    for (DWORD done = 0, written = 0; done < data.size(); done += written) {
      OVERLAPPED at = At(position + done);
      Check(WriteFile(handle_.get(), data.data() + done, data.size() - done, &written, &at));
      if (written == 0) throw PathError(ERROR_WRITE_FAULT, path_);
    }
  }

  void Flush() override {
    if (capabilities_ & kWritable) Check(FlushFileBuffers(handle_.get()));
  }

 private:
  void Check(bool succeeded) const {
    if (!succeeded) throw PathError(GetLastError(), path_);
  }

  /// Windows gives negative offsets meanings of their own, such as "at the end".
  LARGE_INTEGER ToOffset(std::uint64_t position) const {
    if (position > INT64_MAX) throw PathError(ERROR_NEGATIVE_SEEK, path_);
    return {.QuadPart = static_cast<LONGLONG>(position)};
  }

  OVERLAPPED At(std::uint64_t position) const {
    const LARGE_INTEGER offset = ToOffset(position);
    OVERLAPPED at{};
    at.Offset = offset.LowPart;
    at.OffsetHigh = offset.HighPart;
    return at;
  }

  const KernelHandle handle_;
  const BaseString path_;
  const std::uint32_t capabilities_;
};

DWORD ToDisposition(Path::IfExists if_exists, bool create) {
  if (if_exists == Path::IfExists::kFail) return CREATE_NEW;
  if (if_exists == Path::IfExists::kReplace) return create ? CREATE_ALWAYS : TRUNCATE_EXISTING;
  return create ? OPEN_ALWAYS : OPEN_EXISTING;
}

}  // namespace

Error PathError(std::uint32_t code, const BaseString& path) {
  Error error = Error::FromSystemError(code, path);
  if (code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND) {
    error.AddLayer(ErrorCode::kNotFound, {});
  }
  return error;
}

FacePtr<File> OpenDiskFile(const BaseString& path, Path::Access access, Path::Access share,
                           Path::IfExists if_exists, Path::IfMissing if_missing) {
  const bool create = if_missing == Path::IfMissing::kCreate;
  if (if_exists == Path::IfExists::kFail && !create) {
    const bool exists = GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES;
    throw PathError(exists ? ERROR_FILE_EXISTS : ERROR_FILE_NOT_FOUND, path);
  }
  const auto capabilities = static_cast<std::uint32_t>(access);
  const DWORD rights = (capabilities & File::kReadable ? GENERIC_READ : 0) |
                       (capabilities & File::kWritable ? GENERIC_WRITE : 0);
  KernelHandle handle(CreateFileW(path.c_str(), rights, static_cast<DWORD>(share), nullptr,
                                  ToDisposition(if_exists, create), FILE_ATTRIBUTE_NORMAL,
                                  nullptr));
  if (!handle) throw PathError(GetLastError(), path);
  return Make<DiskFile>(std::move(handle), path, capabilities);
}

}  // namespace Io::Fs
