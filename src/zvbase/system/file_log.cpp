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
///
/// One of our writers holds that byte for one append only, and is waited for. A program that locks
/// the whole file, as a backup or a reader may, holds it for as long as it likes, and Windows lets
/// nobody else write meanwhile: the record is refused soon rather than stalling the thread that
/// logs. A waiting writer tells the two apart by a byte of its own, which no writer of ours but
/// itself ever locks.
class [[nodiscard]] AppendLock {
 public:
  /// Locks nothing where Windows has no locks, as on a device.
  explicit AppendLock(const BaseString& path)
      : file_(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                          OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr)) {
    // Asks again and again, since Windows' own wait for a lock has no limit.
    const DWORD start = GetTickCount();
    DWORD ours_seen = start;  // When the turn was last seen to be another writer's of ours.
    while (file_ && !TryLock() && GetLastError() == ERROR_LOCK_VIOLATION) {
      const DWORD now = GetTickCount();
      if (!IsLockedByAnotherProgram()) ours_seen = now;
      if (now - start > kPatienceMilliseconds || now - ours_seen > kForeignPatienceMilliseconds) {
        throw Error::FromSystemError(ERROR_LOCK_VIOLATION, path);
      }
      Sleep(1);
    }
  }
  ~AppendLock() {
    // Closing alone would let go of the lock only when Windows gets round to it.
    if (locked_) UnlockFile(file_.get(), kTurnLow, kTurnHigh, 1, 0);
  }

 private:
  static constexpr DWORD kTurnLow = 0;
  static constexpr DWORD kTurnHigh = 0x7FFFFFFF;
  /// Each writer's own byte lies at its thread id, which no other live thread has.
  static constexpr DWORD kOwnHigh = 0x7FFFFFFE;
  static constexpr DWORD kPatienceMilliseconds = 30'000;
  static constexpr DWORD kForeignPatienceMilliseconds = 250;

  bool TryLock() {
    locked_ = LockFile(file_.get(), kTurnLow, kTurnHigh, 1, 0);
    return locked_;
  }

  /// Whether a lock that is not one of our writers' covers the end of the file's range.
  bool IsLockedByAnotherProgram() const {
    const DWORD own_low = GetCurrentThreadId();
    if (!LockFile(file_.get(), own_low, kOwnHigh, 1, 0)) return true;
    UnlockFile(file_.get(), own_low, kOwnHigh, 1, 0);
    return false;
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
