// One server, and 64 client processes at once, of which some are killed.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include "net/fixtures.h"
#include "support/child_process.h"
#include "support/probe.h"
#include "support/process_threads.h"
#include "zv/net/tcp.h"
#include "zv/remote/client.h"
#include "zv/remote/server.h"
#include "zv/runtime/factory.h"

namespace test {
namespace {

using Fact = Probe::Fact;

constexpr int kClients = 64;
constexpr int kMostParkedThreads = 16;
/// The event that wakes it, and two of the C++ runtime.
constexpr int kHandlesPerThread = 3;
/// What the accepting thread may not have opened yet at the first count. A leak of one handle for
/// each client of any one fate is more.
constexpr int kHandlesOfAcceptingThread = 4;

constexpr wchar_t kSlowClassId[] = L"CID_Test::SlowProbe";

enum class Fate { kKilledInServer, kKilledInCallback, kKilledInTransfer, kSurvives };

Fate FateOf(int client) { return std::min(static_cast<Fate>(client % 8), Fate::kSurvives); }

/// Holds calls up where no watchdog would end them.
struct SlowProbe : ProbeImpl {
  void Block() override {
    ++entered;
    finish.Wait();
  }

  static inline std::atomic<std::uint32_t> entered;
  static inline const Signal finish;
};

struct Factory : Object::TableFactory<> {
  Factory() { Offer<SlowProbe>(kSlowClassId); }
};

const Object::FactoryRegistration::Node kFactory(Object::MakeFactory<Factory>(), "test");

/// Never returns from a callback.
struct StuckProbe : ProbeImpl {
  std::uint32_t Bounce(const FacePtr<Probe>& /*other*/, std::uint32_t /*depth*/) override {
    PrintLine("calling");
    Block();
    return 0;
  }
};

/// Has greeted the server on a connection of its own, and sent the first half of a frame there.
/// Under Wine a process that is killed inside a socket call may leave its connection open for
/// good, so the peer would never learn of its end. This one is killed while it waits for its input.
class HalfSentFrame {
 public:
  explicit HalfSentFrame(const BaseString& port)
      : socket_(Object::CreateObject<Io::Net::Tcp::Client>()->Connect(
            Object::CreateObject<Io::Net::Tcp::Resolver>()->Resolve(port.TailAfterBar().c_str()))) {
    constexpr std::uint32_t kHelloVersion = 2;
    constexpr std::uint32_t kProtocolVersion = 2;
    // An archive of three numbers.
    const std::uint32_t hello[] = {0x5B481310, kHelloVersion, kProtocolVersion,
                                   GetCurrentProcessId()};
    SendFrame(Binary(hello, sizeof(hello)));
    // The server's hello, whole. It says nothing more until it is asked.
    Binary answer = ReadAtLeast({}, sizeof(std::uint32_t));
    std::uint32_t length = 0;
    answer.CopyTo(&length, sizeof(length));
    ReadAtLeast(std::move(answer), sizeof(length) + length);

    constexpr std::uint32_t kClaimed = 200'000;
    socket_->Write(Binary(&kClaimed, sizeof(kClaimed)));
    socket_->Write(Noise(kClaimed / 2));
  }

 private:
  void SendFrame(const Binary& payload) {
    const std::uint32_t length = payload.size();
    socket_->Write(Binary(&length, sizeof(length)) + payload);
  }

  /// Adds to `bytes` until it holds `count` of them.
  Binary ReadAtLeast(Binary bytes, std::size_t count) {
    const auto source = Cast<Io::Source>(socket_, "test");
    while (bytes.size() < count) {
      const Binary more = source->Read();
      if (more.empty()) throw std::runtime_error("the server hung up");
      bytes += more;
    }
    return bytes;
  }

  const FacePtr<Io::Net::Tcp::Socket> socket_;
};

/// A client's objects, and its calls, which throw when an answer is wrong.
class Caller {
 public:
  Caller(const BaseString& port, int seed)
      : random_(seed),
        own_(Object::CreateObject<Probe>(Object::Remote::ClientName(port, Probe::kClassId))),
        shared_(own_->Create(Probe::kSharedClassId)) {}

  const FacePtr<Probe>& probe() const { return own_; }

  void Echo(std::uint32_t size) {
    const Value value(Noise(size, random_()));
    Require(shared_->Echo(value) == value, "echo");
  }

  void CallEverything(int rounds) {
    for (int round = 0; round < rounds; ++round) {
      Echo(random_() % 20'000);

      const FacePtr<Probe> local = Make<ProbeImpl>();
      const std::uint32_t depth = 1 + random_() % 4;
      Require(shared_->Bounce(local, depth) == depth, "callbacks");

      const FacePtr<Probe> created = own_->Create(Probe::kClassId);
      created->Keep(local);
      own_->Keep(created);
      Require(IsSameObject(own_->GetKept()->GetKept(), local), "references");

      const Error error = Error::WithInternalLayer("broken(%u)", "test", unsigned{random_()});
      Require(ErrorOf([&] { created->Fail(error, local); }).layers() == error.layers(), "error");
    }
  }

 private:
  static void Require(bool correct, const char* what) {
    if (!correct) throw std::runtime_error(std::string("wrong answer: ") + what);
  }

  std::mt19937 random_;
  const FacePtr<Probe> own_;
  const FacePtr<Probe> shared_;
};

/// Takes each step when the parent says so. The arguments are the port, the client's number and
/// the class of which a call does not return.
CHILD_PROGRAM(CrowdClient) {
  const int number = _wtoi(arguments[1].c_str());
  PrintLine("started");
  ReadInputLine();
  Caller caller(arguments[0], number);
  caller.CallEverything(1);
  PrintLine("connected");
  ReadInputLine();

  switch (FateOf(number)) {
    case Fate::kKilledInServer:
      PrintLine("calling");
      caller.probe()->Create(arguments[2])->Block();
      break;
    case Fate::kKilledInCallback:
      caller.probe()->Bounce(Make<StuckProbe>(), 1);
      break;
    case Fate::kKilledInTransfer:
      if (arguments[0].HeadBeforeBar() == L"Remote::PROTOCOL_TCP") {
        const HalfSentFrame frame(arguments[0]);
        PrintLine("calling");
        ReadInputLine();
        return EXIT_FAILURE;
      }
      for (;; PrintLine("calling")) caller.Echo(200'000);
    case Fate::kSurvives:
      caller.CallEverything(3);
      ReadInputLine();
      caller.CallEverything(1);
      return EXIT_SUCCESS;
  }
  return EXIT_FAILURE;
}

class Crowd : public OverEachTransport {
 protected:
  bool HasWatchDog() const { return GetParam() == Transport::kPipe; }

  ChildProcess StartClient(int number) const {
    return ChildProcess::Start("CrowdClient", {port_, BaseString::FromFormat(L"%d", number),
                                               HasWatchDog() ? Probe::kClassId : kSlowClassId});
  }

  void ServeOneClient() const {
    ChildProcess client = StartClient(static_cast<int>(Fate::kSurvives));
    client.CloseInput();
    EXPECT_EQ(client.Wait(), 0u);
  }

  void ServeCrowd() const {
    std::vector<ChildProcess> clients;
    clients.reserve(kClients);
    for (int number = 0; number < kClients; ++number) clients.push_back(StartClient(number));
    for (ChildProcess& client : clients) ASSERT_EQ(client.ReadLine(), "started");

    const Census idle;
    for (ChildProcess& client : clients) client.Write("connect\n");
    for (ChildProcess& client : clients) ASSERT_EQ(client.ReadLine(), "connected");
    // Which also shows that the counting works.
    const Census busy;
    EXPECT_GE(busy.handles, idle.handles + kClients);
    EXPECT_GE(busy.threads, idle.threads + kClients);

    for (ChildProcess& client : clients) client.Write("call\n");
    ASSERT_TRUE(Eventually(
        [] { return ProbeImpl::Tell(Fact::kBlockedCalls) + SlowProbe::entered == kClients / 8; }));
    for (int number = 0; number < kClients; ++number) {
      if (FateOf(number) == Fate::kSurvives) continue;
      ASSERT_EQ(clients[number].ReadLine(), "calling");
      clients[number].Kill();
    }
    SlowProbe::finish.Set();

    for (ChildProcess& client : clients) client.CloseInput();
    for (int number = 0; number < kClients; ++number) {
      if (FateOf(number) != Fate::kSurvives) continue;
      EXPECT_EQ(clients[number].Wait(), 0u) << "client " << number;
    }
  }

  const BaseString port_ = NewPortName();
};

TEST_P(Crowd, IsAnsweredCorrectlyAndLeavesNothingBehind) {
  const auto server = Object::CreateObject<BaseFace>(Object::Remote::ServerName(port_));
  // The accepting thread is started before its predecessor greets a client, and so has no
  // client's session.
  const LiveObjects objects = LiveObjects::Count();
  const auto has_only_its_own_objects = [&] { return LiveObjects::Count() == objects; };

  // Windows opens some handles at their first use, and keeps them.
  ServeOneClient();
  ASSERT_TRUE(Eventually(has_only_its_own_objects)) << LiveObjects::Count() << ", not " << objects;
  const Census start;

  ServeCrowd();
  EXPECT_TRUE(Eventually(has_only_its_own_objects)) << LiveObjects::Count() << ", not " << objects;
  Census end;
  const auto is_back_at_start = [&] {
    end = {};
    const int parked = std::max(0, end.threads - start.threads);
    return parked <= (HasWatchDog() ? kMostParkedThreads : 0) &&
           end.handles <= start.handles + parked * kHandlesPerThread + kHandlesOfAcceptingThread;
  };
  EXPECT_TRUE(Eventually(is_back_at_start))
      << end.threads << " threads after " << start.threads << ", " << end.handles
      << " handles after " << start.handles;
  ServeOneClient();
}

INSTANTIATE_TEST_SUITE_P(, Crowd, testing::Values(Transport::kTcp, Transport::kPipe));

}  // namespace
}  // namespace test
