#include "file_replacement.h"

#include <windows.h>
// After <windows.h>, for the runtime's descriptors over Windows handles.
#include <fcntl.h>
#include <io.h>

#include <atomic>
#include <cstdint>
#include <string>

#include "tag.h"

namespace Xml {
namespace {

constexpr char kCannotOpen[] = "write-io-err (%d,  %s)";
constexpr char kCannotWrite[] = "write-io-err";
constexpr int kNameAttempts = 100;
/// What the new file takes over from the one that it replaces. A read-only one cannot be replaced,
/// and the new file is marked for archiving as every file that is written.
constexpr DWORD kKeptAttributes = FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                                  FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                                  FILE_ATTRIBUTE_TEMPORARY;

Error CannotWrite() { return Error::WithInternalLayer(kCannotWrite, kTag); }

/// Where an open file is, with every link on the way resolved; empty when Windows cannot tell.
BaseString FinalPathOf(HANDLE file) {
  const DWORD size = GetFinalPathNameByHandleW(file, nullptr, 0, FILE_NAME_NORMALIZED);
  if (size == 0) return {};
  std::wstring path(size, L'\0');
  const DWORD length = GetFinalPathNameByHandleW(file, path.data(), size, FILE_NAME_NORMALIZED);
  if (length == 0 || length >= size) return {};
  path.resize(length);
  return BaseString(path);
}

/// The attributes of an open file that a new one in its place should have.
DWORD KeptAttributesOf(HANDLE file) {
  BY_HANDLE_FILE_INFORMATION information;
  if (!GetFileInformationByHandle(file, &information)) return INVALID_FILE_ATTRIBUTES;
  const DWORD kept = information.dwFileAttributes & kKeptAttributes;
  return kept ? kept : FILE_ATTRIBUTE_NORMAL;
}

/// A new file beside `target`, under a name that nobody else uses, or no handle.
KernelHandle CreateBeside(const BaseString& target, DWORD attributes, BaseString& name) {
  static std::atomic<std::uint32_t> serial = 0;
  const std::wstring_view path = target.view();
  const BaseString folder(path.substr(0, path.rfind(L'\\')));
  for (int attempt = 0; attempt < kNameAttempts; ++attempt) {
    name = BaseString::FromFormat(L"%s\\~xml-%x-%x.tmp", folder, GetCurrentProcessId(), ++serial);
    KernelHandle file(
        CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr));
    if (file || GetLastError() != ERROR_FILE_EXISTS) return file;
  }
  return {};
}

/// The runtime's text-mode stream over a handle, which it then owns; null when that fails.
UniqueFile OpenText(KernelHandle handle) {
  const int descriptor =
      _open_osfhandle(reinterpret_cast<std::intptr_t>(handle.get()), _O_WRONLY | _O_TEXT);
  if (descriptor == -1) return UniqueFile();
  static_cast<void>(handle.Detach());
  UniqueFile file(_wfdopen(descriptor, L"wt"));
  if (!file) _close(descriptor);
  return file;
}

}  // namespace

Error FileError(const char* format, const BaseString& path, unsigned long code) {
  const NarrowString text = FormatNarrowString(format, code, NarrowString::FromWide(path.c_str()));
  return Error::WithInternalLayer("%s", kTag, BaseString::FromNarrow(text.c_str()));
}

FileReplacement::FileReplacement(const BaseString& path) : path_(path) {
  // Opened as writing it in place would open it, so that what cannot be written fails as before.
  KernelHandle target(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!target) throw FileError(kCannotOpen, path, GetLastError());
  const bool existed = GetLastError() == ERROR_ALREADY_EXISTS;
  if (GetFileType(target.get()) != FILE_TYPE_DISK) {
    file_ = OpenText(std::move(target));
    if (!file_) throw CannotWrite();
    return;
  }
  target_is_new_ = !existed;
  const DWORD attributes = existed ? KeptAttributesOf(target.get()) : FILE_ATTRIBUTE_NORMAL;
  if (attributes != INVALID_FILE_ATTRIBUTES) target_ = FinalPathOf(target.get());
  const DWORD reason = GetLastError();  // Why the target is not known, when it is not.
  target = {};
  try {
    if (target_.empty()) throw FileError(kCannotOpen, path, reason);
    KernelHandle written = CreateBeside(target_, attributes, written_);
    if (!written) {
      const DWORD code = GetLastError();
      written_ = {};
      throw FileError(kCannotOpen, path, code);
    }
    file_ = OpenText(std::move(written));
    if (!file_) throw CannotWrite();
  } catch (...) {
    Discard();
    throw;
  }
}

FileReplacement::~FileReplacement() {
  if (!committed_) Discard();
}

void FileReplacement::Commit() {
  std::FILE* const file = file_.get();
  if (std::fflush(file) != 0 || std::ferror(file)) throw CannotWrite();
  const auto handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file)));
  if (!written_.empty() && !FlushFileBuffers(handle)) throw CannotWrite();
  // Not every runtime's `fclose` tells that writing out the buffer failed, hence the flush above.
  if (std::fclose(file_.Detach()) != 0) throw CannotWrite();
  if (!written_.empty()) PutInPlace();
  committed_ = true;
}

void FileReplacement::PutInPlace() {
  const auto move = [this] {
    return MoveFileExW(written_.c_str(), target_.c_str(),
                       MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
  };
  if (target_is_new_) {
    if (!move()) throw FileError(kCannotOpen, path_, GetLastError());
    return;
  }
  // A program that holds the old file open keeps it from being replaced. That is asked first, so
  // that nothing is moved aside for a replacement that cannot finish.
  if (!KernelHandle(CreateFileW(target_.c_str(), DELETE,
                                FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                OPEN_EXISTING, 0, nullptr))) {
    throw FileError(kCannotOpen, path_, GetLastError());
  }
  // Unlike a move, this keeps the old file's access list, owner, encryption and streams.
  if (ReplaceFileW(target_.c_str(), written_.c_str(), nullptr, 0, nullptr, nullptr)) return;
  const DWORD code = GetLastError();
  if (code != ERROR_UNABLE_TO_MOVE_REPLACEMENT) throw FileError(kCannotOpen, path_, code);
  // The old file is gone already, so the new one must not go too: it takes the place, or stays
  // where it was written.
  if (!move()) {
    written_ = {};
    throw FileError(kCannotOpen, path_, code);
  }
}

void FileReplacement::Discard() noexcept {
  file_ = {};
  if (!written_.empty()) DeleteFileW(written_.c_str());
  if (!target_is_new_) return;
  if (!target_.empty()) {
    DeleteFileW(target_.c_str());
    return;
  }
  // Where the path leads is not known, and the path may be a link that must stay, so the file is
  // removed through a handle of its own.
  static_cast<void>(KernelHandle(
      CreateFileW(path_.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_DELETE_ON_CLOSE, nullptr)));
}

}  // namespace Xml
