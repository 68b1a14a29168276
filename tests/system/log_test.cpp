/*
 * Checks the logs that write to a file, to the standard outputs and to the Windows event log, and
 * how a thread finds its default log. Work that needs a process of its own, such as replaced
 * standard handles or competing writers, runs in the child programs defined beside the tests. A
 * child typically prints a line when it is ready and waits on its input; the parent closes that
 * input to let it go on, and waits for its end before reading the files. Import hooks replace the
 * clock, the registry and the event log where a test needs a certain answer.
 */
#include "zv/system/log.h"

#include <windows.h>

#include <map>
#include <sstream>
#include <tuple>

#include "stand_ins.h"
#include "support/test.h"
#include "zv/framework/object_manager.h"
#include "zv/io/standard_io.h"

namespace test {
namespace {

using System::Log;
using System::LogFactory;
using Level = Log::Level;

// The layers of `MakeTwoLayers`, innermost first. A code is set to the right in 16 columns: six
// spaces and the ten characters of "0x00000005".
constexpr char kErrorLines[] =
    "      0x00000005|no entry\n"
    "      0xe7210000|while opening\n";

FacePtr<Log> MakeLog(const wchar_t* class_id, const BaseString& argument = {}) {
  return Object::CreateObject<LogFactory>(class_id)->Create(argument);
}

FacePtr<Log> MakeFileLog(const BaseString& path) { return MakeLog(LogFactory::kFileClassId, path); }

FacePtr<Log::Default> GetHolder() { return Object::CreateObject<Log::Default>(); }

Error MakeTwoLayers() {
  Error error = Error::WithLayer(ERROR_ACCESS_DENIED, L"no entry");
  error.AddLayer(ErrorCode::kContext, L"while opening");
  return error;
}

TEST(FileLog, AppendsRecordsInUtf8) {
  const TempFolder folder;
  const auto log = MakeFileLog(folder.PathOf(L"log"));
  // The "%s" must come out unchanged, which shows that the text is not used as a format.
  log->Write(L"caf\u00e9 100%s", Level::kInformation);
  log->Write(L"", Level::kWarning);
  // A level without a name leaves an empty word before the colon.
  log->Write(L"odd", Level{7});
  // In a file, an empty line follows the layers of an error. The standard error output gets none.
  log->WriteError(L"failed", MakeTwoLayers(), Level::kError);
  EXPECT_EQ(Text(folder.Read(L"log")),
            std::string("Information: caf\xC3\xA9 100%s\nWarning: \n: odd\nError: failed\n") +
                kErrorLines + '\n');

  // The file is closed between records, so it can be rotated.
  ASSERT_TRUE(DeleteFileW(folder.PathOf(L"log").c_str()));
  // A code of 19 characters is neither cut nor padded.
  log->WriteError(L"", Error::WithInternalLayer("longer-than-sixteen", "test"), Level::kError);
  EXPECT_TRUE(Text(folder.Read(L"log")).starts_with("Error: \nlonger-than-sixteen|"));
}

TEST(FileLog, ReportsAFileThatCannotBeOpened) {
  const TempFolder folder;
  // Creating the log does not open the file, so the missing folder shows at the first record.
  const auto log = MakeFileLog(folder.PathOf(L"missing\\log"));
  EXPECT_EQ(CodeOf([&] { log->Write(L"lost", Level::kError); }), DWORD{ERROR_PATH_NOT_FOUND});
}

constexpr int kWriterThreads = 3;
constexpr int kRecordsPerThread = 100;

CHILD_PROGRAM(WriteRecords) {
  const auto log = MakeFileLog(arguments[0]);
  PrintLine("ready");
  // Holds the writer back until the parent closes its input, so that the processes write at the
  // same time.
  ReadInputLine();
  RunOnThreads(kWriterThreads, [&](int thread) {
    for (int i = 0; i < kRecordsPerThread; ++i) {
      // The process and thread form one word and the number another, so the parent can split a
      // record at its spaces.
      log->Write(BaseString::FromFormat(L"%u.%d %d", GetCurrentProcessId(), thread, i),
                 Level::kWarning);
    }
  });
  return 0;
}

TEST(FileLog, RecordsOfManyThreadsAndProcessesAllArriveWhole) {
  const TempFolder folder;
  std::vector<ChildProcess> writers;
  // The same file under three spellings: the writers must take turns by the file, not by the text
  // of its path.
  for (const wchar_t* spelling : {L"shared.log", L"SHARED.LOG", L".\\shared.log"}) {
    writers.push_back(ChildProcess::Start("WriteRecords", {folder.PathOf(spelling)}));
  }
  folder.Write(L"shared.log", {});
  for (ChildProcess& writer : writers) writer.ReadLine();
  // A separate loop, so that no writer starts before the last one is ready.
  for (ChildProcess& writer : writers) writer.CloseInput();
  for (ChildProcess& writer : writers) ASSERT_EQ(writer.Wait(), 0U);

  std::map<std::string, int> counts;
  std::istringstream lines(Text(folder.Read(L"shared.log")));
  for (std::string word, writer, number; lines >> word >> writer >> number;) {
    ASSERT_EQ(word, "Warning:");
    // The numbers of one writer must run 0, 1, 2 and so on. A lost, repeated or torn record breaks
    // the count, and so would two records of one thread in the wrong order.
    ASSERT_EQ(number, std::to_string(counts[writer]++));
  }
  // Three processes with three threads each make nine writers.
  EXPECT_EQ(counts.size(), writers.size() * kWriterThreads);
  for (const auto& [writer, count] : counts) EXPECT_EQ(count, kRecordsPerThread);
}

TEST(FileLog, WaitsForAnotherWritersTurnButNotForever) {
  const TempFolder folder;
  const BaseString path = folder.PathOf(L"log");
  const auto log = MakeFileLog(path);
  // Holds the byte through which the writers of every process, old ones too, take turns.
  const KernelHandle writer(CreateFileW(path.c_str(), GENERIC_WRITE,
                                        FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, CREATE_NEW, 0,
                                        nullptr));
  // One byte at an offset of `MAXLONG` times 2^32, far beyond the text, so the lock does not cover
  // the records themselves.
  const auto hold_turn = [&] { ASSERT_TRUE(LockFile(writer.get(), 0, MAXLONG, 1, 0)); };
  hold_turn();
  DWORD now = 0;
  DWORD turn_ends = 10'000;
  // Each look at the clock moves it on by one second. The tenth look reaches 10,000 and releases
  // the byte, so the test waits without spending that time. In the second half `turn_ends` is 0,
  // which `now` has already passed at the first look.
  const ImportHook<DWORD()> clock("GetTickCount", [&] {
    if ((now += 1000) == turn_ends) UnlockFile(writer.get(), 0, MAXLONG, 1, 0);
    return now;
  });
  log->Write(L"waited", Level::kError);
  EXPECT_EQ(Text(folder.Read(L"log")), "Error: waited\n");

  hold_turn();
  now = 0;
  turn_ends = 0;  // Never.
  EXPECT_EQ(CodeOf([&] { log->Write(L"lost", Level::kError); }), DWORD{ERROR_LOCK_VIOLATION});
  // The writer gives up, but not before 30 seconds have gone by on this clock.
  EXPECT_GT(now, 30'000U);
}

/// Locks the whole file, as a backup program or a reader may, until the parent says so.
CHILD_PROGRAM(LockWholeFile) {
  const KernelHandle file(CreateFileW(arguments.at(0).c_str(), GENERIC_READ,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0,
                                      nullptr));
  const DWORD kind = arguments.at(1) == L"exclusive" ? LOCKFILE_EXCLUSIVE_LOCK : 0;
  // From offset zero the lock covers the text and also the byte used for taking turns. The writer
  // still has to tell this from another writer's turn, since it must refuse the record soon
  // instead of waiting.
  OVERLAPPED from_start{};
  if (!LockFileEx(file.get(), kind | LOCKFILE_FAIL_IMMEDIATELY, 0, MAXDWORD, MAXDWORD,
                  &from_start)) {
    // Ends without printing "locked", which the parent notices when it reads the line.
    return 1;
  }
  PrintLine("locked");
  ReadInputLine();
  return 0;
}

TEST(FileLog, RefusesARecordSoonWhileAnotherProgramLocksTheFile) {
  const TempFolder folder;
  const BaseString path = folder.PathOf(L"log");
  const auto log = MakeFileLog(path);
  // A shared lock lets others read but still keeps them from writing, so both kinds must refuse
  // the record.
  for (const wchar_t* kind : {L"exclusive", L"shared"}) {
    folder.Write(L"log", {});
    ChildProcess locker = ChildProcess::Start("LockWholeFile", {path, kind});
    ASSERT_EQ(locker.ReadLine(), "locked") << kind;
    // The real clock, since the point is that the refusal does not take the long wait.
    const ULONGLONG start = GetTickCount64();
    EXPECT_EQ(CodeOf([&] { log->Write(L"refused", Level::kError); }), DWORD{ERROR_LOCK_VIOLATION})
        << kind;
    EXPECT_LT(GetTickCount64() - start, 1000U) << kind;

    locker.CloseInput();
    ASSERT_EQ(locker.Wait(), 0U);
    log->Write(L"written", Level::kError);
    // The refused record left nothing behind, and the same log object works again once the lock is
    // gone.
    EXPECT_EQ(Text(folder.Read(L"log")), "Error: written\n") << kind;
  }
}

CHILD_PROGRAM(WriteEachLevel) {
  const KernelHandle errors(
      CreateFileW(arguments[0].c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, 0, nullptr));
  // Replaced before the log is created, so it does not matter when the log fetches the handle.
  SetStdHandle(STD_ERROR_HANDLE, errors.get());
  const auto log = MakeLog(LogFactory::kStandardOutputClassId);
  log->Write(L"fine", Level::kInformation);
  log->Write(L"hm", Level::kWarning);
  // An unknown level goes to the error output together with warnings and errors.
  log->Write(L"odd", Level{-1});
  log->WriteError(L"failed", MakeTwoLayers(), Level::kError);
  return 0;
}

TEST(StandardOutputLog, SendsOnlyInformationToStandardOutput) {
  const TempFolder folder;
  ChildProcess child = ChildProcess::Start("WriteEachLevel", {folder.PathOf(L"errors")});
  EXPECT_EQ(child.ReadToEnd(), "Information: fine\n");
  ASSERT_EQ(child.Wait(), 0U);
  EXPECT_EQ(Text(folder.Read(L"errors")),
            std::string("Warning: hm\n: odd\nError: failed\n") + kErrorLines);
}

class EventLog : public testing::Test {
 protected:
  // Opening the log writes this key to the registry of the machine, so it is removed after each
  // test. If there is none, the call merely fails.
  ~EventLog() override { RegDeleteKeyW(HKEY_LOCAL_MACHINE, key_.c_str()); }

  FacePtr<Log> Open() const { return MakeLog(LogFactory::kEventLogClassId, L"zv test"); }

  Binary ReadSetting(const wchar_t* name, DWORD expected_type) const {
    UniqueHandle<HKEY, RegCloseKey> key;
    RegOpenKeyW(HKEY_LOCAL_MACHINE, key_.c_str(), key.Receive());
    BYTE bytes[1024];
    DWORD size = sizeof(bytes);
    DWORD type = REG_NONE;
    // A nonzero result means the value could not be read, and gives an empty `Binary`.
    if (RegQueryValueExW(key.get(), name, nullptr, &type, bytes, &size)) return {};
    EXPECT_EQ(type, expected_type);
    return {bytes, size};
  }

 private:
  const BaseString key_ = L"SYSTEM\\CurrentControlSet\\Services\\Eventlog\\Application\\zv test";
};

TEST_F(EventLog, PointsTheViewerToTheLibrarysMessage) {
  // The log itself is dropped at once; what matters is the registry entries that opening it
  // leaves.
  Open();
  const BaseString library = BuildFile(L"zvbase.dll");
  // The stored size includes the terminating zero.
  EXPECT_EQ(ReadSetting(L"EventMessageFile", REG_EXPAND_SZ),
            Binary(library.c_str(), (library.length() + 1) * sizeof(wchar_t)));
  // A little-endian 7: the event types error (1), warning (2) and information (4) added together.
  EXPECT_EQ(ReadSetting(L"TypesSupported", REG_DWORD), Hex("07000000"));

  const wchar_t* insertion = L"the record";
  wchar_t shown[64] = {};
  // Looks up message 1 as an event viewer would, with the record as its one insertion. With
  // `FORMAT_MESSAGE_ARGUMENT_ARRAY` the last argument is an array of pointers, hence the cast.
  FormatMessageW(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY,
                 GetModuleHandleW(L"zvbase.dll"), 1, 1033, shown, std::size(shown),
                 reinterpret_cast<va_list*>(const_cast<wchar_t**>(&insertion)));
  EXPECT_STREQ(shown, L"the record\r\n");
}

TEST_F(EventLog, ReportsTheBareMessageWithTheLevelsType) {
  using Report = std::pair<int, std::string>;
  std::vector<Report> reports;
  const ImportHook<decltype(ReportEventW)> report(
      "ReportEventW", [&](HANDLE, WORD type, WORD category, DWORD id, PSID user, WORD count,
                          DWORD data_size, LPCWSTR* texts, void*) {
        EXPECT_EQ(std::tuple(category, id, user, count, data_size),
                  std::tuple(0, 1U, nullptr, 1, 0U));
        reports.emplace_back(type, ToUtf8(texts[0]));
        // Reports a failure to the log, whose writes must still return without an exception.
        return FALSE;
      });
  const auto log = Open();
  // Levels 0, 1 and 2 become the types information, warning and error. Level 3 has no meaning and
  // gets type 0.
  for (const int level : {0, 1, 2, 3}) log->Write(L"text", Level{level});
  log->WriteError(L"failed", MakeTwoLayers(), Level::kWarning);
  const std::vector<Report> expected = {{4, "text"},
                                        {2, "text"},
                                        {1, "text"},
                                        {0, "text"},
                                        {2, std::string("failed\n") + kErrorLines}};
  EXPECT_EQ(reports, expected);
}

TEST_F(EventLog, NeedsItsSourceButNotTheRegistry) {
  // This hook stays in place to the end of the test, so the later calls to `Open` cannot write the
  // key either.
  const ImportHook<decltype(RegCreateKeyExW)> no_key("RegCreateKeyExW",
                                                     [](auto...) { return ERROR_ACCESS_DENIED; });
  EXPECT_TRUE(Open());
  EXPECT_TRUE(ReadSetting(L"TypesSupported", REG_DWORD).empty());

  const ImportHook<decltype(RegisterEventSourceW)> no_source("RegisterEventSourceW", [](auto...) {
    SetLastError(ERROR_ACCESS_DENIED);
    return nullptr;
  });
  // The code names the source and ends with the Windows error, 5 for access denied.
  EXPECT_EQ(TextCodeOf([&] { Open(); }), L"reg-evt-src('zv test') 5");
  EXPECT_EQ(TagOf([&] { Open(); }), L"log");
}

CHILD_PROGRAM(WriteToDefaultLog) {
  // Both outputs now lead to the parent, so a record on either of them would show up in
  // `ReadToEnd`.
  SetStdHandle(STD_ERROR_HANDLE, GetStdHandle(STD_OUTPUT_HANDLE));
  if (arguments[0] == L"no output") SetStdHandle(STD_OUTPUT_HANDLE, nullptr);
  if (arguments[0] == L"no error output") SetStdHandle(STD_ERROR_HANDLE, nullptr);
  // Asking for the log is what chooses it, so the handles must be set before. If either one is
  // missing, the record goes to the file instead.
  GetHolder()->Get()->Write(arguments[0], Level::kInformation);
  MakeFileLog(L"relative.log")->Write(L"", Level::kError);
  return 0;
}

TEST(DefaultLog, IsTheStandardOutputsOrElseAFileBesideTheLibrary) {
  const ProgramCopy copy;
  const auto run = [&](const wchar_t* mode) {
    ChildProcess child = copy.Start({L"--child", L"WriteToDefaultLog", mode});
    EXPECT_EQ(child.Wait(), 0U);
    return child.ReadToEnd();
  };
  EXPECT_EQ(run(L"both"), "Information: both\n");
  EXPECT_EQ(run(L"no output"), "");
  EXPECT_EQ(run(L"no error output"), "");
  EXPECT_EQ(Text(copy.folder().Read(L"zvbase.dll.log")),
            "Information: no output\nInformation: no error output\n");
  // One record from each of the three runs, all in the folder of the program copy.
  EXPECT_EQ(Text(copy.folder().Read(L"relative.log")), "Error: \nError: \nError: \n");
}

TEST(DefaultLog, ANewThreadInheritsTheLogButNotTheHolder) {
  const auto first = MakeFileLog(L"first");
  const auto second = MakeFileLog(L"second");
  const auto holder = GetHolder();
  EXPECT_EQ(GetHolder(), holder);
  holder->Set(first);

  const Signal replaced;
  const auto early = RunOnThread([&] {
    // The thread was started while `first` was set but asks for its holder only after `second` has
    // replaced it. It must still find `first`, because the log is handed over when a thread
    // starts.
    replaced.Wait();
    EXPECT_NE(GetHolder(), holder);
    EXPECT_EQ(GetHolder()->Get(), first);
    // Clears the holder of this thread alone.
    GetHolder()->Set(nullptr);
  });
  holder->Set(second);
  replaced.Set();
  early->Join();
  // The middle thread does not ask for a holder, yet the log still passes through it to the inner
  // one.
  RunOnThread([&] { RunOnThread([&] { EXPECT_EQ(GetHolder()->Get(), second); })->Join(); })->Join();
}

/// Like many logs of hosts, it starts a thread when it makes one.
struct ThreadedLogFactory : Faces<LogFactory> {
  FacePtr<Log> Create(const BaseString& /*argument*/) override {
    RunOnThread([] {})->Join();
    return files->Create(L"unused");
  }

  // Fetched when the factory is made, before the test puts the factory in place of this very
  // class. Fetched later, `Create` would end up calling itself.
  const FacePtr<LogFactory> files = Object::CreateObject<LogFactory>(kFileClassId);
};

TEST(DefaultLog, IsChosenOnceAndAgainAfterItWasCleared) {
  KeepForProcess([] { Object::CreateObject<System::StandardIo>(); });
  const auto factory = Make<ThreadedLogFactory>();
  // Both classes lead to the same factory, so whichever kind of log is chosen, a thread is started
  // in the middle of the choice.
  const HostClass outputs(LogFactory::kStandardOutputClassId, factory);
  const HostClass files(LogFactory::kFileClassId, factory);

  const auto chosen = GetHolder()->Get();
  EXPECT_EQ(GetHolder()->Get(), chosen);
  GetHolder()->Set(nullptr);
  EXPECT_TRUE(GetHolder()->Get());
  // `chosen` still holds the old log, so the new one cannot happen to have the same address.
  EXPECT_NE(GetHolder()->Get(), chosen);
}

TEST(DefaultLog, WithoutTheThreadServiceTheProcessHasOneHolder) {
  // Offers no class at all, so the holder cannot be kept per thread.
  struct ManagerWithoutClasses : Faces<Object::Manager> {
    FacePtr<BaseFace> Create(Clsid, const wchar_t*) override { return nullptr; }
    bool HasClass(Clsid) override { return false; }
  };
  const HostClass manager(Object::Manager::kClassId, Make<ManagerWithoutClasses>());
  KeepForProcess([] { GetHolder(); });

  const auto log = GetHolder()->Get();
  RunOnThread([&] {
    EXPECT_EQ(GetHolder()->Get(), log);
    GetHolder()->Set(nullptr);
  })->Join();
  // The other thread cleared the one holder they share, so a new log is chosen here.
  EXPECT_NE(GetHolder()->Get(), log);
  GetHolder()->Set(nullptr);
}

}  // namespace
}  // namespace test
