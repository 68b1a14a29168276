#include <windows.h>

#include "factories.h"
#include "log_text.h"
#include "zv/framework/file_system.h"
#include "zv/runtime/create_object.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/unique_handle.h"

namespace System {
namespace {

/// Lets the writers of an open file take turns, whichever process or user they belong to and
/// however they spell its path. It locks a byte that no log ever reaches, so readers never notice.
class [[nodiscard]] AppendLock {
 public:
  /// Locks nothing where Windows has no locks, as on a device.
  explicit AppendLock(const BaseString& path)
      : file_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    // Asks again and again, since Windows' own wait for a lock has no limit.
    const DWORD start = GetTickCount();
    while (file_ && !TryLock() && GetLastError() == ERROR_LOCK_VIOLATION) {
      if (GetTickCount() - start > kPatienceMilliseconds) {
        throw Error::FromSystemError(ERROR_LOCK_VIOLATION, path);
      }
      Sleep(1);
    }
  }
  ~AppendLock() {
    // Closing alone would let go of the lock only when Windows gets round to it.
    if (locked_) UnlockFile(file_.get(), 0, kOffsetHigh, 1, 0);
  }

 private:
  static constexpr DWORD kOffsetHigh = 0x7FFFFFFF;
  static constexpr DWORD kPatienceMilliseconds = 30'000;

  bool TryLock() {
    locked_ = LockFile(file_.get(), 0, kOffsetHigh, 1, 0);
    return locked_;
  }

  const KernelHandle file_;
  bool locked_ = false;
};

class FileLog : public Faces<Log> {
 public:
  explicit FileLog(const BaseString& path)
      : path_(Object::CreateObject<Io::Fs::PathFactory>()
                  ->CreatePath(Io::Fs::PathFactory::Kind::kProgram, {}, false)
                  ->GetChild(path)) {}

  void Write(const BaseString& message, Level level) override {
    Binary record = WideToUtf8(FormatRecordLine(message, level));
    record.SetSize(record.size() - 1);  // Without the NUL.

    using Path = Io::Path;
    const FacePtr<Io::File> file = path_->OpenFile(Path::Access::kWrite, Path::Access::kReadWrite,
                                                   Path::IfExists::kOpen, Path::IfMissing::kCreate);
    const AppendLock lock(path_->GetPath());
    Io::File::MakeSink(file, file->GetSize())->Write(record);
  }

  void WriteError(const BaseString& message, const Error& error, Level level) override {
    Write(message + L"\n" + FormatErrorLines(error), level);
  }

 private:
  const FacePtr<Io::Path> path_;
};

struct FileLogFactory : Object::TableFactory<LogFactory> {
  FileLogFactory() { OfferSelf<LogFactory>(kFileClassId); }

  FacePtr<Log> Create(const BaseString& argument) override { return Make<FileLog>(argument); }
};

}  // namespace

FacePtr<BaseFace> MakeFileLogFactory() { return Object::MakeFactory<FileLogFactory>(); }

}  // namespace System
