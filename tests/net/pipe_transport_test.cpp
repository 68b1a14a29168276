// The named-pipe ports, mostly against a peer whose bytes are written out by hand.

#include "net/fixtures.h"
// After <windows.h>, which they need.
#include <aclapi.h>
#include <sddl.h>

#include <map>
#include <memory>

#include "net/raw_pipe.h"
#include "support/child_process.h"
#include "support/import_hook.h"
#include "zv/framework/mutex.h"
#include "zv/system/session.h"

namespace test {
namespace {

// Tries the mutex from a fresh thread, because a Windows mutex lets its owner in again: a wait on
// the calling thread would succeed even if that thread held it.
bool IsHeldByAnotherThread(HANDLE mutex) {
  bool held = false;
  RunOnThread([&] {
    held = WaitForSingleObject(mutex, 0) == WAIT_TIMEOUT;
    // A wait that did not time out has taken the mutex, so it is given back before the thread
    // ends.
    if (!held) ReleaseMutex(mutex);
  })->Join();
  return held;
}

FacePtr<Win32::Mutex> WatchedMutex(const FacePtr<Channel>& channel) {
  return Cast<Win32::Mutex>(channel->GetWatchObject(), "test");
}

std::wstring DesktopName() {
  wchar_t name[MAX_PATH] = {};
  // The length is counted in bytes here, hence sizeof rather than the number of characters.
  GetUserObjectInformationW(GetThreadDesktop(GetCurrentThreadId()), UOI_NAME, name, sizeof(name),
                            nullptr);
  return name;
}

/// Every authenticated user's rights to `object`, with the generic ones spelt out.
DWORD RightsOfEveryUser(HANDLE object, GENERIC_MAPPING mapping) {
  // Owns the memory that `dacl` and its entries point into, so it has to outlive the loop.
  UniqueHandle<PSECURITY_DESCRIPTOR, LocalFree> descriptor;
  ACL* dacl = nullptr;
  EXPECT_EQ(GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr,
                            &dacl, nullptr, descriptor.Receive()),
            0u);
  std::map<std::wstring, DWORD> rights;
  void* entry = nullptr;
  for (DWORD index = 0; dacl && GetAce(dacl, index, &entry); ++index) {
    auto* const ace = static_cast<ACCESS_ALLOWED_ACE*>(entry);
    UniqueHandle<wchar_t*, LocalFree> sid;
    ConvertSidToStringSidW(&ace->SidStart, sid.Receive());
    // Stores the mask under the entry's SID, then replaces its generic bits in place by the
    // specific ones of `mapping`, so that callers can compare exact rights.
    MapGenericMask(&(rights[sid.get()] = ace->Mask), &mapping);
  }
  // The others are the creating account, the system and the administrators.
  EXPECT_EQ(rights.size(), 4u);
  // S-1-5-18 is the system, S-1-5-32-544 the administrators and S-1-5-11 the authenticated users.
  // The count is checked first, since looking up a missing SID would add it with no rights.
  EXPECT_EQ(rights[L"S-1-5-18"], mapping.GenericAll);
  EXPECT_EQ(rights[L"S-1-5-32-544"], mapping.GenericAll);
  return rights[L"S-1-5-11"];
}

/// What the library asked of the pipes that it made and opened.
std::vector<DWORD> g_pipe_modes;
std::vector<DWORD> g_open_flags;

HANDLE WINAPI RecordPipeMode(const wchar_t* name, DWORD open_mode, DWORD pipe_mode, DWORD instances,
                             DWORD output_size, DWORD input_size, DWORD timeout,
                             SECURITY_ATTRIBUTES* security) {
  g_pipe_modes.push_back(pipe_mode);
  // Passes everything on unchanged, so the port under test still gets a working pipe.
  return CreateNamedPipeW(name, open_mode, pipe_mode, instances, output_size, input_size, timeout,
                          security);
}

HANDLE WINAPI RecordOpenFlags(const wchar_t* name, DWORD access, DWORD sharing,
                              SECURITY_ATTRIBUTES* security, DWORD disposition, DWORD flags,
                              HANDLE model) {
  g_open_flags.push_back(flags);
  return CreateFileW(name, access, sharing, security, disposition, flags, model);
}

/// Makes the pipe of the port named by the argument, and keeps it until its input ends.
CHILD_PROGRAM(PipeSquatter) {
  const RawPipe pipe = RawPipe::Create(arguments[0]);
  // Printed only once the pipe exists, so a parent that has read this line knows that the name is
  // taken.
  PrintLine("ready");
  ReadInputLine();
  return 0;
}

class PipeTransport : public testing::Test {
 protected:
  using Desktop = UniqueHandle<HDESK, CloseDesktop>;

  FacePtr<ServerPort> Serve() const { return Object::CreateObject<ServerPort>(port_name_); }
  FacePtr<ClientPort> Client(const wchar_t* suffix = L"") const {
    return Object::CreateObject<ClientPort>(port_name_ + suffix);
  }

  /// A client that has sent `bytes`.
  RawPipe RawClient(const Binary& bytes) const {
    RawPipe pipe = RawPipe::Open(name_);
    // Without bytes the client only opens the pipe, and so occupies it without ever sending a
    // hello.
    if (!bytes.empty()) pipe.Write(bytes);
    return pipe;
  }

  /// Runs `script` on a thread, as the server of the next client, once it has that client's hello.
  Mt::ScopedThread RawServer(std::function<void(const RawPipe&, const Binary&)> script) const {
    // The pipe is made before the thread starts, so a client may connect as soon as this method
    // returns. The lambda shares its ownership, which keeps it open while the script runs.
    const auto pipe = std::make_shared<RawPipe>(RawPipe::Create(name_));
    return RunOnThread([pipe, script = std::move(script)] {
      // The result does not matter: a client that came before this call makes it fail, but is
      // connected all the same.
      ConnectNamedPipe(pipe->handle(), nullptr);
      script(*pipe, pipe->ReadFrame());
    });
  }

  /// A desktop that has the pipe's name.
  Desktop NewDesktop() const {
    return Desktop(CreateDesktopW(name_.c_str(), nullptr, nullptr, 0, GENERIC_ALL, nullptr));
  }

  // The two members below are built from this one, so it must stay declared before them.
  const BaseString name_ = UniquePipeName();
  const BaseString port_name_ = BaseString(L"Win32::PROTOCOL_NPIPE|") + name_;
  const BaseString path_ = RawPipe::PathOf(name_);
};

TEST_F(PipeTransport, AcceptsAClientAndFramesItsMessages) {
  const auto server = Serve();
  const KernelHandle held(CreateMutexW(nullptr, TRUE, nullptr));
  const KernelHandle to_hold(CreateMutexW(nullptr, FALSE, nullptr));
  // The four bytes after the hello are the client's serial, little-endian: 4d000000 is 77, the
  // last part of the name expected below. Both messages are sent before the server accepts.
  const RawPipe client = RawClient(
      Frame(Hello{.held = held.get(), .to_hold = to_hold.get()}.Bytes() + Hex("4d000000")) +
      Frame({}) + Frame(Hex("aabb")));

  Accepted accepted(server);
  EXPECT_EQ(accepted.name, BaseString::FromFormat(L"%s:%u:77", port_name_, GetCurrentProcessId()));
  EXPECT_EQ(accepted.version, 1u);
  // Having got the client's mutexes, the server answers with a plain hello that offers none of its
  // own.
  EXPECT_EQ(client.ReadFrame(), Frame(Hello().Bytes()));
  EXPECT_EQ(Receive(accepted.channel), Binary());
  EXPECT_EQ(Receive(accepted.channel), Hex("aabb"));
  accepted.channel->Send({});
  accepted.channel->Send(Hex("cc"));
  EXPECT_EQ(client.ReadFrame(), Frame({}));
  EXPECT_EQ(client.ReadFrame(), Frame(Hex("cc")));

  // The watched handle leads to the same mutex as `held`, which this thread owns until the release
  // below. In return, the channel holds `to_hold` until it goes.
  EXPECT_TRUE(IsHeldByAnotherThread(WatchedMutex(accepted.channel)->GetHandle()));
  ReleaseMutex(held.get());
  EXPECT_FALSE(IsHeldByAnotherThread(WatchedMutex(accepted.channel)->GetHandle()));
  EXPECT_TRUE(IsHeldByAnotherThread(to_hold.get()));
  accepted.channel = nullptr;
  EXPECT_FALSE(IsHeldByAnotherThread(to_hold.get()));
}

TEST_F(PipeTransport, WatchesThePeersThreadRatherThanItsChannel) {
  const auto server = Serve();
  // Declared outside the thread, so the channel outlives it and only the end of the thread can
  // free the mutex.
  FacePtr<Channel> client;
  const Signal may_end;
  const auto connecting = RunOnThread([&] {
    client = Client()->Connect(2);
    may_end.Wait();
  });
  const Accepted accepted(server);
  const auto watched = WatchedMutex(accepted.channel);
  EXPECT_FALSE(watched->TryAcquire());
  may_end.Set();
  // The thread ends some time after the signal, so one attempt could come too early.
  EXPECT_TRUE(Eventually([&] { return watched->TryAcquire(); }));
}

TEST_F(PipeTransport, GreetsAServerWithItsSerialAndSession) {
  Object::CreateObject<System::Session::Creator>()->Create(Value(9u))->MakeCurrent();
  // A port that has been released is made anew, with the next serial.
  for (const char* serial : {"01000000", "02000000"}) {
    const auto server = RawServer([&](const RawPipe& pipe, const Binary& frame) {
      // Handle values differ from run to run, so they are taken from the frame itself; the rest
      // must match byte for byte.
      const Hello hello = Hello().WithMutexesOf(frame);
      EXPECT_EQ(frame, Frame(hello.Bytes() + Hex(serial) + Hex("09000000")));
      // Checked before the answer is sent, while the client still waits in Connect. Afterwards its
      // channel is dropped at once, and the mutexes may go with it.
      EXPECT_TRUE(IsHeldByAnotherThread(hello.held));
      EXPECT_FALSE(IsHeldByAnotherThread(hello.to_hold));
      pipe.Write(Frame(Hello().Bytes()));
    });
    Client()->Connect(1);
  }
}

TEST_F(PipeTransport, OffersItsOwnMutexesWhenItCannotHaveTheClients) {
  const auto server = Serve();
  const auto no_handle = reinterpret_cast<HANDLE>(0xFFFF0);
  const RawPipe client = RawClient(Frame(Hello{.held = no_handle, .to_hold = no_handle}.Bytes()));
  const Accepted accepted(server);
  const Hello answer = Hello().WithMutexesOf(client.ReadFrame());
  // The roles are those of the client's hello: `held` is already taken by the server's side for
  // the client to watch, and `to_hold` is the one that the server watches. Both ends live in this
  // process, so the handle values can be compared directly.
  EXPECT_TRUE(IsHeldByAnotherThread(answer.held));
  EXPECT_EQ(answer.to_hold, WatchedMutex(accepted.channel)->GetHandle());
}

TEST_F(PipeTransport, TakesOverTheMutexesThatAServerOffers) {
  const KernelHandle held(CreateMutexW(nullptr, TRUE, nullptr));
  const KernelHandle to_hold(CreateMutexW(nullptr, FALSE, nullptr));
  const auto server = RawServer([&](const RawPipe& pipe, const Binary&) {
    pipe.Write(Frame(Hello{.held = held.get(), .to_hold = to_hold.get()}.Bytes()));
  });
  auto channel = Client()->Connect(1);
  EXPECT_TRUE(IsHeldByAnotherThread(WatchedMutex(channel)->GetHandle()));
  // Connect has taken this mutex for the channel, and dropping the channel lets it go.
  EXPECT_TRUE(IsHeldByAnotherThread(to_hold.get()));
  channel = nullptr;
  EXPECT_FALSE(IsHeldByAnotherThread(to_hold.get()));
}

TEST_F(PipeTransport, ChecksTheServersHello) {
  const KernelHandle taken(CreateMutexW(nullptr, TRUE, nullptr));
  // Each case spoils one field of an otherwise good hello. The last offers a mutex that this
  // thread already owns, so the client's wait for it ends with 258, which is WAIT_TIMEOUT.
  const struct {
    Hello hello;
    BaseString start_of_code;
  } cases[] = {
      {{.hello_version = 3}, L"bad-ver(3, 2)"},
      {{.process_id = 3}, BaseString::FromFormat(L"bad-pid(3,%u)", GetCurrentProcessId())},
      {{.to_hold = taken.get()}, L"acq-sal-mtx(258,"},
  };
  for (const auto& test : cases) {
    const auto server = RawServer(
        [&](const RawPipe& pipe, const Binary&) { pipe.Write(Frame(test.hello.Bytes())); });
    BaseString code;
    // Connects on another thread, since this one owns `taken` and would be let in again instead of
    // timing out.
    RunOnThread([&] { code = TextCodeOf([&] { Client()->Connect(2); }); })->Join();
    EXPECT_TRUE(code.view().starts_with(test.start_of_code.view())) << code;
  }
}

TEST_F(PipeTransport, SkipsClientsWhoseHelloFails) {
  const auto server = Serve();
  // Opens the pipe and closes it at once, so the first client is gone before anyone accepts.
  RawClient({});
  const auto accepting = RunOnThread([&] { EXPECT_EQ(Accepted(server).version, 7u); });
  for (const Binary& hello : {Binary(), Bytes("junk"), Hello().Bytes().Slice(0, 30),
                              Hello{.hello_version = 1}.Bytes(), Hello{.process_id = 3}.Bytes()}) {
    // An empty result means that the server hung up without answering. The single Accept above
    // goes on past all these clients and returns only for version 7.
    EXPECT_EQ(RawClient(Frame(hello)).ReadFrame(), Binary());
  }
  Client()->Connect(7);
  accepting->Join();
}

TEST_F(PipeTransport, DoesNotBelieveAFramesLength) {
  const auto server = Serve();
  // After a good hello comes a frame that claims 4294967295 bytes and brings none.
  std::optional client = RawClient(Frame(Hello().Bytes()) + Hex("ffffffff") + NameField({}));
  const Accepted accepted(server);
  // Closing the client ends the read with 109, ERROR_BROKEN_PIPE; while it stayed open, Receive
  // would wait for the payload.
  client.reset();
  EXPECT_EQ(TextCodeOf([&] { Receive(accepted.channel); }), L"rd(109)");
  EXPECT_LT(PeakCommittedBytes(), 1u << 30);
  EXPECT_TRUE(TextCodeOf([&] { accepted.channel->Send({}); }).view().starts_with(L"wr("));
}

TEST_F(PipeTransport, EndsAHelloThatClaimsTooMuchBeforeReadingIt) {
  // Measured before the flood, so that only growth counts. The allowance of 16 MiB at the end also
  // covers the 1 MiB piece made here.
  const std::size_t peak = PeakCommittedBytes();
  const auto server = Serve();
  const auto accepting = RunOnThread([&] { EXPECT_EQ(Accepted(server).version, 7u); });
  const RawPipe flood = RawClient(Hex("f0ffffff") + NameField({}));
  const Binary piece = Noise(1 << 20);
  int written = 0;
  while (written < 64 && flood.TryWrite(piece)) ++written;
  // The flood would come to 64 MiB, but a write must fail before that, because the server has
  // closed the pipe on seeing the claimed length.
  EXPECT_LT(written, 64);
  Client()->Connect(7);
  accepting->Join();
  EXPECT_LT(PeakCommittedBytes(), peak + (16 << 20));
}

TEST_F(PipeTransport, ServesOnTheClientsDesktopUntilTheChannelGoes) {
  const Desktop desktop = NewDesktop();
  const std::wstring own = DesktopName();
  const std::wstring other = name_.c_str();
  // The order matters, as each step starts on the desktop that the last one left. An empty or
  // overlong name changes nothing, while one for which there is no desktop leads back to the
  // thread's own. The last step leaves the thread on the other desktop, so that dropping the
  // channel has something to undo.
  const struct {
    std::wstring sent;
    std::wstring expected;
  } steps[] = {
      {other, other}, {L"", other},   {std::wstring(260, L'x'), other},
      {L"none", own}, {other, other},
  };
  const auto server = Serve();
  const RawPipe client = RawClient(Frame(Hello().Bytes()));
  Accepted accepted(server);
  for (const auto& [sent, expected] : steps) {
    client.Write(Frame({}, sent));
    Receive(accepted.channel);
    EXPECT_EQ(DesktopName(), expected) << sent;
  }
  accepted.channel = nullptr;
  EXPECT_EQ(DesktopName(), own);
}

TEST_F(PipeTransport, ReportsEachNewDesktopOnceAndFollowsNoServer) {
  const Desktop desktop = NewDesktop();
  const std::wstring own = DesktopName();
  const auto server = RawServer([&](const RawPipe& pipe, const Binary&) {
    pipe.Write(Frame(Hello().Bytes()) + Frame({}, name_.view()));
    // The first message names the client's desktop, the second leaves the name empty because
    // nothing has changed, and the third names the new one.
    EXPECT_EQ(pipe.ReadFrame(), Frame({}, own));
    EXPECT_EQ(pipe.ReadFrame(), Frame({}));
    EXPECT_EQ(pipe.ReadFrame(), Frame({}, name_.view()));
  });
  const auto channel = Client()->Connect(2);
  Receive(channel);
  EXPECT_EQ(DesktopName(), own);
  channel->Send({});
  channel->Send({});
  ASSERT_TRUE(SetThreadDesktop(desktop.get()));
  channel->Send({});
  // Keeps the channel open until the server has read and checked all three messages.
  server->Join();
}

TEST_F(PipeTransport, TurnsTheDesktopSwitchOffOnlyForAZero) {
  // The option's name is matched in any case, and colons part it from other options. Only the
  // exact value "0" turns switching off; an empty value or "00" does not.
  const struct {
    const wchar_t* suffix;
    bool switches;
  } cases[] = {
      {L"$SwitchDesktop=0", false}, {L")$a=1:switchdesktop=0:b=1", false},
      {L"$switchdesktop=", true},   {L"$switchdesktop=00", true},
      {L"$other=0", true},
  };
  const std::wstring own = DesktopName();
  for (const auto& test : cases) {
    const auto server = RawServer([&](const RawPipe& pipe, const Binary&) {
      pipe.Write(Frame(Hello().Bytes()));
      EXPECT_EQ(pipe.ReadFrame(), Frame({}, test.switches ? own : L"")) << test.suffix;
    });
    const auto first = Client(test.suffix);
    // The options are no part of a port's identity. While `first` lives, the plain name gives the
    // same port, so the connection below follows the options of `first`.
    EXPECT_EQ(first, Client());
    Client()->Connect(2)->Send({});
  }
}

TEST_F(PipeTransport, ReadsNames) {
  const auto name_of = [](const wchar_t* text) {
    const auto port_name = BaseString::JoinWithBar(L"Win32::PROTOCOL_NPIPE", text);
    return Object::CreateObject<ClientPort>(port_name)->GetName();
  };
  EXPECT_EQ(name_of(L"Abc)"), L"Win32::PROTOCOL_NPIPE|abc)");
  // A parenthesis right before the first $ is dropped along with the options, while "Abc)" above,
  // having none, keeps its own.
  EXPECT_EQ(name_of(L"(Ui))$x$y"), L"Win32::PROTOCOL_NPIPE|(ui)");
  EXPECT_EQ(TextCodeOf([&] { name_of(L"a/../../c:/x"); }), L"bad-name(a/../../c:/x)");
  EXPECT_EQ(TextCodeOf([&] { name_of(L"a\\..\\b"); }), L"bad-name(a\\..\\b)");
  EXPECT_FALSE(ErrorOf([&] { Object::CreateObject<BaseFace>(port_name_); }).empty());
}

TEST_F(PipeTransport, HasOneServerForEachName) {
  const Error missing = ErrorOf([&] { Client()->Connect(2); });
  EXPECT_TRUE(missing.HasCode(0xE7210005));
  EXPECT_EQ(missing.GetTextCode(), BaseString::FromFormat(L"rpnpipe: no-svr(%s)", name_));

  auto server = Serve();
  EXPECT_EQ(TextCodeOf([&] { Serve(); }), BaseString::FromFormat(L"srvdup(%s)", name_));
  server = nullptr;
  // Passes if it does not throw: releasing the first server has freed the name.
  Serve();
}

TEST_F(PipeTransport, GivesUpOnAServerThatStaysBusy) {
  const auto server = Serve();
  // Takes the server's pipe and stays silent, while nobody calls Accept, so later clients find it
  // busy. The first attempt below is interrupted in its wait, the second runs until Connect itself
  // gives up.
  const RawPipe occupant = RawClient({});
  EXPECT_TRUE(IsInterruptible([&] { Client()->Connect(2); }));
  EXPECT_EQ(TextCodeOf([&] { Client()->Connect(2); }),
            BaseString::FromFormat(L"svr-unrsp(%s)", path_));
}

TEST_F(PipeTransport, LetsEveryUserConnectAndNoMore) {
  const auto server = Serve();
  const RawPipe client = RawClient({});
  const GENERIC_MAPPING for_pipes{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE,
                                  FILE_ALL_ACCESS};
  // Without FILE_CREATE_PIPE_INSTANCE, which would let any process serve our clients.
  EXPECT_EQ(RightsOfEveryUser(client.handle(), for_pipes),
            DWORD{FILE_GENERIC_READ | FILE_WRITE_DATA});

  // READ_CONTROL is all that reading the access list takes.
  const KernelHandle mutex(
      OpenMutexW(READ_CONTROL, FALSE, (BaseString(L"Global\\infra-rpnp5-") + name_).c_str()));
  const GENERIC_MAPPING for_mutexes{STANDARD_RIGHTS_READ | MUTANT_QUERY_STATE,
                                    STANDARD_RIGHTS_WRITE, STANDARD_RIGHTS_EXECUTE | SYNCHRONIZE,
                                    MUTANT_ALL_ACCESS};
  // Other users may look at the mutex and wait for it, but not change its access list or owner.
  EXPECT_EQ(RightsOfEveryUser(mutex.get(), for_mutexes),
            DWORD{STANDARD_RIGHTS_READ | MUTANT_QUERY_STATE | SYNCHRONIZE});
}

TEST_F(PipeTransport, ServesLocalClientsOnlyAndLetsNoServerActAsItsClient) {
  // Both hooks must be in place before Serve, which already makes a pipe.
  const ImportHook pipes("CreateNamedPipeW", RecordPipeMode);
  const ImportHook files("CreateFileW", RecordOpenFlags);
  const auto server = Serve();
  const auto connecting = RunOnThread([&] { Client()->Connect(2)->Send(Hex("aa")); });
  const Accepted accepted(server);
  EXPECT_EQ(Receive(accepted.channel), Hex("aa"));
  // The client's thread fills `g_open_flags`, so it has to end before they are read.
  connecting->Join();

  ASSERT_GE(g_pipe_modes.size(), 2u);
  // Byte type, byte reading and blocking mode are all zero, so this equality demands them too.
  for (const DWORD mode : g_pipe_modes) EXPECT_EQ(mode, DWORD{PIPE_REJECT_REMOTE_CLIENTS});
  // Identification, without tracking the context or limiting it to the enabled privileges.
  ASSERT_EQ(g_open_flags.size(), 1u);
  // Overlapped access has no bearing on security and is masked out. Identification lets a server
  // learn who its client is, but not act in its name.
  EXPECT_EQ(g_open_flags[0] & ~DWORD{FILE_FLAG_OVERLAPPED},
            DWORD{SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION});
}

TEST_F(PipeTransport, StartsNoServerBesideAPipeOfAnotherProcess) {
  ChildProcess squatter = ChildProcess::Start("PipeSquatter", {name_});
  ASSERT_EQ(squatter.ReadLine(), "ready");
  // The 5 is ERROR_ACCESS_DENIED, from the attempt to make a pipe under a name that the other
  // process holds.
  EXPECT_EQ(TextCodeOf([&] { Serve(); }), BaseString::FromFormat(L"cr(%s,5)", path_));
  // Nor beside one that a client of the other process has taken.
  const RawPipe taken = RawPipe::Open(name_);
  EXPECT_EQ(TextCodeOf([&] { Serve(); }), BaseString::FromFormat(L"cr(%s,5)", path_));
  // Ends the child's wait for input, so that it closes its pipe and returns 0.
  squatter.CloseInput();
  EXPECT_EQ(squatter.Wait(), 0u);
}

}  // namespace
}  // namespace test
