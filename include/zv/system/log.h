#pragma once

#include <cstdint>

#include "zv/runtime/base_string.h"
#include "zv/runtime/error.h"
#include "zv/runtime/face_ptr.h"

namespace System {

/// Takes records from any thread. What the file or stream behind it throws reaches the writer.
struct Log : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_System::Log";

  struct Default;
  /// Any other number is accepted too, and has no word.
  enum class Level : std::int32_t { kInformation, kWarning, kError };

  /// As text, a record is the level's word, ": ", the message and a line feed.
  virtual void Write(const BaseString& message, Level level) = 0;
  /// One record: the message, then a line for each layer with its text code and description.
  virtual void WriteError(const BaseString& message, const Error& error, Level level) = 0;
};

struct LogFactory : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_System::LogFactory";
  /// Windows' application log. The argument names the event source, which is entered in the
  /// registry where the process may do that. Throws "reg-evt-src('%s') %d". Writing never throws.
  static constexpr wchar_t kEventLogClassId[] = L"CID_System::SystemLogFactory";
  /// Information goes to standard output, all else to standard error. The argument is ignored.
  static constexpr wchar_t kStandardOutputClassId[] = L"CID_System::StandardOutputLogFactory";
  /// Appends UTF-8 to the file that the argument names; a relative path starts beside the program.
  /// The file is closed between records, and any number of threads and processes may share it.
  static constexpr wchar_t kFileClassId[] = L"CID_System::FileLogFactory";

  virtual FacePtr<Log> Create(const BaseString& argument) = 0;
};

/// Holds the log for components that have none of their own. Creating the class gives the calling
/// thread's holder. A new thread starts with the log that its starter held at that moment.
struct Log::Default : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_System::Log::Default";
  static constexpr wchar_t kClassId[] = L"CID_System::Log_Default";

  /// Chooses a log when none is held: the standard outputs if the process has both, else the file
  /// named like the library with ".log" appended.
  virtual FacePtr<Log> Get() = 0;
  /// Null makes the next `Get` choose again.
  virtual void Set(const FacePtr<Log>& log) = 0;
};

}  // namespace System
