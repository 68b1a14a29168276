// The TCP and SSL ports, against a peer whose bytes are written out by hand.

#include "net/fixtures.h"
// After <winsock2.h>, which it needs.
#include <iphlpapi.h>

#include "support/child_process.h"
#include "support/import_hook.h"
#include "zv/net/ssl.h"

namespace test {
namespace {

constexpr wchar_t kTcp[] = L"Remote::PROTOCOL_TCP";

/// Whom the connection table names as the owner of every connection, which Wine does not; without
/// one the table cannot be had.
std::optional<DWORD> g_owner;
int g_tables_asked = 0;
/// How long listing the rows takes, as on a busy machine, where it has taken Wine 11 seconds.
DWORD g_table_milliseconds = 0;

DWORD WINAPI NameTheOwner(void* table, DWORD* size, BOOL sorted, ULONG family, TCP_TABLE_CLASS kind,
                          ULONG reserved) {
  ++g_tables_asked;
  if (!g_owner) return ERROR_NOT_SUPPORTED;
  const DWORD result = GetExtendedTcpTable(table, size, sorted, family, kind, reserved);
  if (result == NO_ERROR) {
    Sleep(g_table_milliseconds);
    auto* const rows = static_cast<MIB_TCPTABLE_OWNER_PID*>(table);
    for (DWORD index = 0; index < rows->dwNumEntries; ++index) {
      rows->table[index].dwOwningPid = *g_owner;
    }
  }
  return result;
}

Binary HelloFrame(std::uint32_t version, std::uint32_t process_id, std::uint32_t hello = 2) {
  return Hex("10000000 1013485b") + Wire(hello) + Wire(version) + Wire(process_id);
}

class TcpTransport : public testing::Test {
 protected:
  /// A client that has sent its hello, and then `rest`.
  FacePtr<Io::Net::Socket> Greet(const Binary& rest = {},
                                 std::uint32_t process_id = GetCurrentProcessId()) {
    const auto socket = ConnectTo(port_.address());
    socket->Write(HelloFrame(1, process_id) + rest);
    return socket;
  }

  const BaseString own_name_ =
      BaseString::FromFormat(L"Remote::PROTOCOL_TCP|127.0.0.1:%x", GetCurrentProcessId());

  const ReservedPort port_;
  const FacePtr<ServerPort> server_ = Object::CreateObject<ServerPort>(port_.PortName(kTcp));
};

TEST_F(TcpTransport, AcceptsAClientAndFramesItsMessages) {
  const auto client = Greet(Hex("00000000 02000000 aabb"));
  const Accepted accepted(server_);
  EXPECT_EQ(accepted.name, own_name_);
  EXPECT_EQ(accepted.version, 1u);
  EXPECT_FALSE(accepted.channel->GetWatchObject());
  EXPECT_EQ(Receive(accepted.channel), Binary());
  EXPECT_EQ(Receive(accepted.channel), Hex("aabb"));

  accepted.channel->Send({});
  accepted.channel->Send(Hex("cc"));
  const Binary expected = HelloFrame(1, GetCurrentProcessId()) + Hex("00000000 01000000 cc");
  EXPECT_EQ(ReadAtLeast(client, expected.size()), expected);
}

TEST_F(TcpTransport, ReportsWhereAFrameWasCutOff) {
  const struct {
    const char* bytes;
    const wchar_t* code;
  } cases[] = {
      {"", L"short-sz-rd(0)"},
      {"0100", L"short-sz-rd(2)"},
      {"05000000 aabb", L"short-dt-rd(5,2)"},
      {"ffffffff aa", L"short-dt-rd(-1,1)"},
  };
  for (const auto& [bytes, code] : cases) {
    const auto client = Greet(Hex(bytes));
    client->Terminate();
    EXPECT_EQ(TextCodeOf([&] { Receive(Accepted(server_).channel); }), code);
  }
  EXPECT_LT(PeakCommittedBytes(), 1u << 30);
}

TEST_F(TcpTransport, SkipsClientsWhoseHelloFails) {
  for (const Binary& bytes : {Binary(), Bytes("GET / HTTP/1.0"), Hex("00000000"),
                              Hex("08000000 1013485b 02000000"), HelloFrame(2, 1, 3)}) {
    ConnectTo(port_.address())->Write(bytes);
  }
  const auto client = Greet();
  EXPECT_EQ(Accepted(server_).name, own_name_);
}

TEST_F(TcpTransport, EndsAHelloThatClaimsTooMuchBeforeReadingIt) {
  const std::size_t peak = PeakCommittedBytes();
  const auto accepting = RunOnThread([&] { EXPECT_EQ(Accepted(server_).name, own_name_); });
  const auto flood = ConnectTo(port_.address());
  const Binary piece = Noise(1 << 20);
  EXPECT_FALSE(ErrorOf([&] {
                 flood->Write(Hex("f0ffffff"));
                 for (int count = 0; count < 64; ++count) flood->Write(piece);
               }).empty());
  const auto client = Greet();
  accepting->Join();
  EXPECT_LT(PeakCommittedBytes(), peak + (16 << 20));
}

TEST_F(TcpTransport, BelievesNoClaimThatTheConnectionTableContradicts) {
  const ImportHook hook("GetExtendedTcpTable", NameTheOwner);
  const struct {
    std::optional<DWORD> owner;
    std::uint32_t claimed;
    bool accepted;
  } cases[] = {
      // First no table, last no owner: without one, as for a peer on another machine, a hello is
      // believed.
      {std::nullopt, 0xABC, true},           {0xABC, 0xABC, true}, {0xABC, 0xABD, false},
      {GetCurrentProcessId(), 0xABC, false}, {0, 0xABC, true},
  };
  for (const auto& test : cases) {
    g_owner = test.owner;
    const auto client = Greet({}, test.claimed);
    // The next client, who tells the truth, is served instead.
    const auto next = test.accepted ? nullptr : Greet({}, *test.owner);
    const Accepted accepted(server_);
    EXPECT_EQ(accepted.name, BaseString::FromFormat(L"Remote::PROTOCOL_TCP|127.0.0.1:%x",
                                                    test.accepted ? test.claimed : *test.owner));
    // Without an answer.
    if (!test.accepted) {
      EXPECT_EQ(ReadAtLeast(client, 1), Binary());
    }
  }

  // A system that has named nobody, not even the owner of our own end, is not asked again.
  const int asked = g_tables_asked;
  const auto client = Greet({}, 0xABD);
  EXPECT_EQ(Accepted(server_).name, L"Remote::PROTOCOL_TCP|127.0.0.1:abd");
  EXPECT_EQ(g_tables_asked, asked);
}

// A client has 10 seconds for its hello, but the time that the system takes to list its
// connections is not the client's.
TEST_F(TcpTransport, GreetsAClientHoweverLongTheConnectionTableTakes) {
  const ImportHook hook("GetExtendedTcpTable", NameTheOwner);
  g_owner = GetCurrentProcessId();
  g_table_milliseconds = 11'000;
  const auto accepting = RunOnThread([&] { EXPECT_EQ(Accepted(server_).name, own_name_); });
  const auto client = Greet();
  EXPECT_EQ(ReadAtLeast(client, 20), HelloFrame(1, GetCurrentProcessId()));
}

TEST(SslServerPort, BelievesNoClaimThatTheConnectionTableContradicts) {
  const Installation installation;
  const ReservedPort port;
  const BaseString name = port.PortName(L"Remote::PROTOCOL_SSL");
  const auto server = Object::CreateObject<ServerPort>(name);
  const ImportHook hook("GetExtendedTcpTable", NameTheOwner);
  g_owner = GetCurrentProcessId();

  BaseString accepted;
  const auto accepting = RunOnThread([&] { accepted = Accepted(server).name; });
  const auto liar = Object::CreateObject<Io::Net::Ssl::SocketFactory::Creator>(
                        L"CID_Io::Net::Ssl::SocketFactory_Creator")
                        ->Create({}, {})
                        ->CreateSocket(ConnectTo(port.address()), true);
  liar->Write(HelloFrame(2, 0xABC));
  // Otherwise nobody would accept the next client.
  ASSERT_EQ(ReadAtLeast(liar, 1), Binary());
  Object::CreateObject<ClientPort>(name)->Connect(2);
  accepting->Join();
  EXPECT_EQ(accepted,
            BaseString::FromFormat(L"Remote::PROTOCOL_SSL|127.0.0.1:%x", GetCurrentProcessId()));
}

/// The transport of a peer's SSL socket. Once it holds, what the socket writes waits until the
/// test lets it go, so that the test decides where the stream that the other end sees stops.
class HeldBackTransport : public Faces<Io::Net::Socket, Io::Source> {
 public:
  explicit HeldBackTransport(FacePtr<Io::Net::Tcp::Socket> tcp) : tcp_(std::move(tcp)) {}

  void Write(const Binary& data) override {
    if (holding_) {
      held_ += data;
    } else {
      tcp_->Write(data);
    }
  }
  void Terminate() override { tcp_->Terminate(); }
  bool IsEnd() override { return SourceOf(tcp_)->IsEnd(); }
  Binary Read() override { return SourceOf(tcp_)->Read(); }

  void Hold() { holding_ = true; }
  const Binary& held() const { return held_; }
  /// Sends what is held, up to `end`.
  void LetGo(std::size_t end) {
    tcp_->Write(held_.Slice(released_, end - released_));
    released_ = end;
  }

 private:
  const FacePtr<Io::Net::Tcp::Socket> tcp_;
  bool holding_ = false;
  Binary held_;
  std::size_t released_ = 0;
};

constexpr std::uint8_t kAlertRecord = 21;

struct SslRecord {
  std::size_t offset;
  std::uint8_t type;
  std::size_t length;
};

std::vector<SslRecord> RecordsOf(const Binary& stream) {
  std::vector<SslRecord> records;
  for (std::size_t offset = 0; offset + 5 <= stream.size();) {
    const std::uint8_t* const header = stream.data() + offset;
    records.push_back({offset, header[0], std::size_t{header[3]} << 8 | header[4]});
    offset += 5 + records.back().length;
  }
  return records;
}

// The client's socket reads the stream 8 KB at a time, so another thread that asks mostly finds
// the stream's next byte inside a record, where it may well be 0x15, the type of an alert record.
// Here it is such a byte for certain: the high byte of a record's length. Only an alert at the
// start of a record tells that the peer has gone, also when the socket has read it ahead.
TEST(SslChannel, IsConnectedUntilAnAlertBeginsARecord) {
  const Installation installation;
  const Identity identity = Identity::SelfSigned();
  const ReservedPort port;
  const auto listener = Listen(port.address());
  const auto frame = [](const Binary& payload) {
    return Wire(static_cast<std::uint32_t>(payload.size())) + payload;
  };
  for (const bool alert_read_ahead : {false, true}) {
    SCOPED_TRACE(alert_read_ahead ? "alert read ahead" : "alert waiting");
    FacePtr<HeldBackTransport> transport;
    FacePtr<Io::Net::Socket> peer;
    const auto serving = RunOnThread([&] {
      transport = Make<HeldBackTransport>(listener->Accept());
      peer = Object::CreateObject<Io::Net::Ssl::SocketFactory::Creator>(
                 L"CID_Io::Net::Ssl::SocketFactory_Creator")
                 ->Create(identity.certificate, identity.key)
                 ->CreateSocket(transport, false);
      EXPECT_EQ(ReadAtLeast(peer, 20), HelloFrame(2, GetCurrentProcessId()));
      peer->Write(HelloFrame(2, 7));
    });
    const auto channel =
        Object::CreateObject<ClientPort>(port.PortName(L"Remote::PROTOCOL_SSL"))->Connect(2);
    serving->Join();
    const auto liveness = Cast<Object::Remote::ChannelLiveness>(channel, "test");

    // A small message, and the start of a large one in a record whose length is 0x15xx.
    transport->Hold();
    peer->Write(frame(Bytes("small")));
    const std::size_t small_end = transport->held().size();
    const Binary large = Noise(300 << 10);
    const Binary large_frame = frame(large);
    peer->Write(large_frame.Slice(0, 5400));
    peer->Write(large_frame.Slice(5400, large_frame.size() - 5400));
    std::size_t cut = 0;
    for (const SslRecord& record : RecordsOf(transport->held())) {
      if (record.offset >= small_end && record.length >> 8 == kAlertRecord) {
        cut = record.offset + 3;
        break;
      }
    }
    // Within what one read of the socket takes, so that it takes all of it.
    ASSERT_TRUE(cut > small_end && cut < 8192) << cut;
    transport->LetGo(cut);
    EXPECT_EQ(Receive(channel), Bytes("small"));
    transport->LetGo(cut + 100);
    EXPECT_TRUE(liveness->IsConnected());

    const std::size_t large_end = transport->held().size();
    const auto releasing = RunOnThread([&] { transport->LetGo(large_end); });
    EXPECT_EQ(Receive(channel), large);
    releasing->Join();
    EXPECT_TRUE(liveness->IsConnected());

    // The close alert, with the connection still open.
    peer->Write(frame(Bytes("last")));
    const std::size_t last_end = transport->held().size();
    peer = nullptr;
    const std::size_t alert_end = transport->held().size();
    ASSERT_EQ(RecordsOf(transport->held()).back().type, kAlertRecord);
    transport->LetGo(alert_read_ahead ? alert_end : last_end);
    EXPECT_EQ(Receive(channel), Bytes("last"));
    if (!alert_read_ahead) {
      EXPECT_TRUE(liveness->IsConnected());
      transport->LetGo(alert_end);
    }
    EXPECT_TRUE(Eventually([&] { return !liveness->IsConnected(); }));
  }
}

/// Waits until its input closes.
CHILD_PROGRAM(Bystander) {
  while (ReadInputLine()) {
  }
  return 0;
}

// Wine may keep the connection of a process that was killed open, with nothing left to tell that
// the peer has gone but the end of its process. Here the test holds the peer's socket, so that
// only the end of the process that the peer's hello names can end the channel.
TEST(TcpChannel, EndsWithThePeersProcess) {
  const Installation installation;
  const Identity identity = Identity::SelfSigned();
  const auto ssl_creator = Object::CreateObject<Io::Net::Ssl::SocketFactory::Creator>(
      L"CID_Io::Net::Ssl::SocketFactory_Creator");
  // So that the peer's word is taken for its process, as where the system names no owners.
  const ImportHook hook("GetExtendedTcpTable", NameTheOwner);
  g_owner.reset();
  for (const wchar_t* protocol : {kTcp, L"Remote::PROTOCOL_SSL"}) {
    for (const bool ours_serves : {true, false}) {
      SCOPED_TRACE(testing::Message() << BaseString(protocol) << (ours_serves ? ", serving" : ""));
      const bool ssl = protocol != kTcp;
      auto bystander = ChildProcess::Start("Bystander");
      const ReservedPort port;
      FacePtr<Io::Net::Socket> peer;
      FacePtr<Channel> channel;
      // The peer's end: a socket of its own, which says that it runs in the bystander.
      const auto greet = [&](const FacePtr<Io::Net::Tcp::Socket>& tcp) {
        peer = tcp;
        if (ssl) {
          peer = ours_serves ? ssl_creator->Create({}, {})->CreateSocket(tcp, true)
                             : ssl_creator->Create(identity.certificate, identity.key)
                                   ->CreateSocket(tcp, false);
        }
        peer->Write(HelloFrame(2, bystander.id()));
        EXPECT_EQ(ReadAtLeast(peer, 20).Slice(0, 12), HelloFrame(2, 0).Slice(0, 12));
      };
      if (ours_serves) {
        const auto server = Object::CreateObject<ServerPort>(port.PortName(protocol));
        const auto accepting = RunOnThread([&] { channel = Accepted(server).channel; });
        greet(ConnectTo(port.address()));
        accepting->Join();
      } else {
        const auto listener = Listen(port.address());
        const auto serving = RunOnThread([&] { greet(listener->Accept()); });
        channel = Object::CreateObject<ClientPort>(port.PortName(protocol))->Connect(2);
        serving->Join();
      }
      ASSERT_TRUE(channel);
      const auto liveness = Cast<Object::Remote::ChannelLiveness>(channel, "test");
      EXPECT_TRUE(liveness->IsConnected());

      // What was sent before the process ended is still read.
      const Signal waiting;
      const Signal ended;
      const auto receiving = RunOnThread([&] {
        EXPECT_EQ(Receive(channel), Bytes("last"));
        waiting.Set();
        EXPECT_NE(TextCodeOf([&] { Receive(channel); }), L"");
        ended.Set();
      });
      peer->Write(Wire(std::uint32_t{4}) + Bytes("last"));
      ASSERT_TRUE(waiting.Wait());
      bystander.Kill();
      EXPECT_TRUE(ended.Wait());
      EXPECT_FALSE(liveness->IsConnected());
    }
  }
}

// Once the end of the peer's process counts, what it sent before still counts as on its way until
// it has been received, whether the channel holds it or, for SSL, the socket below.
TEST(TcpChannel, CountsAsConnectedUntilAllThatAnEndedPeerSentIsReceived) {
  const Installation installation;
  const auto ssl_creator = Object::CreateObject<Io::Net::Ssl::SocketFactory::Creator>(
      L"CID_Io::Net::Ssl::SocketFactory_Creator");
  const ImportHook hook("GetExtendedTcpTable", NameTheOwner);
  g_owner.reset();
  const auto frame = [](const std::string& text) {
    return Wire(static_cast<std::uint32_t>(text.size())) + Bytes(text);
  };
  for (const wchar_t* protocol : {kTcp, L"Remote::PROTOCOL_SSL"}) {
    SCOPED_TRACE(BaseString(protocol));
    auto bystander = ChildProcess::Start("Bystander");
    const ReservedPort port;
    const auto server = Object::CreateObject<ServerPort>(port.PortName(protocol));
    // A peer that says that it runs in the bystander, and our end of its channel.
    const auto connect = [&] {
      FacePtr<Channel> channel;
      const auto accepting = RunOnThread([&] { channel = Accepted(server).channel; });
      FacePtr<Io::Net::Socket> peer = ConnectTo(port.address());
      if (protocol != kTcp) peer = ssl_creator->Create({}, {})->CreateSocket(peer, true);
      peer->Write(HelloFrame(2, bystander.id()));
      EXPECT_EQ(ReadAtLeast(peer, 20).size(), 20u);
      accepting->Join();
      return std::pair(peer, Cast<Object::Remote::ChannelLiveness>(channel, "test"));
    };
    const auto [peer, liveness] = connect();
    const auto channel = Cast<Channel>(liveness, "test");
    // Another, which the peer leaves idle.
    const auto idle = connect();

    // The first write comes in one piece, so that its second frame waits in the channel. Over SSL,
    // the second write is a record of its own, which the socket may read ahead of OpenSSL.
    peer->Write(frame("first") + frame("second"));
    peer->Write(frame("third"));
    EXPECT_EQ(Receive(channel), Bytes("first"));
    bystander.Kill();
    // Once the end of the process counts, as the channel that holds nothing tells.
    ASSERT_TRUE(Eventually([&] { return !idle.second->IsConnected(); }));
    for (const char* text : {"second", "third"}) {
      EXPECT_TRUE(liveness->IsConnected()) << text;
      EXPECT_EQ(Receive(channel), Bytes(text));
    }
    EXPECT_FALSE(liveness->IsConnected());
    EXPECT_FALSE(ErrorOf([&] { Receive(channel); }).empty());
  }
}

// A peer on this machine that ends its process without closing its socket: its last bytes may
// arrive after its process has ended, and the connection may stay open after them, as Wine at times
// keeps it. Here the test then holds the peer's socket, so that the end of its process must end it.
TEST(TcpChannel, ReadsAllThatThePeersProcessSentBeforeItEnded) {
  const struct {
    const char* ending;
    bool kept_open;
  } cases[] = {{"exit", false}, {"terminate", false}, {"exit", true}, {"terminate", true}};
  for (const auto& [ending, kept_open] : cases) {
    SCOPED_TRACE(testing::Message() << ending << (kept_open ? ", kept open" : ""));
    const ReservedPort port;
    const auto server = Object::CreateObject<ServerPort>(port.PortName(kTcp));
    ChildProcess peer(BuildFile(L"plain_peer.exe"), {BaseString::FromFormat(L"%u", port.number()),
                                                     BaseString::FromNarrow(ending)});
    const auto socket = reinterpret_cast<HANDLE>(std::stoull(peer.ReadLine()));
    KernelHandle kept;
    if (kept_open) {
      ASSERT_TRUE(DuplicateHandle(peer.handle(), socket, GetCurrentProcess(), kept.Receive(), 0,
                                  FALSE, DUPLICATE_SAME_ACCESS));
    }
    const Accepted accepted(server);
    EXPECT_EQ(accepted.name, BaseString::FromFormat(L"%s|127.0.0.1:%x", kTcp, peer.id()));
    const auto liveness = Cast<Object::Remote::ChannelLiveness>(accepted.channel, "test");
    peer.Write("go\n");
    EXPECT_EQ(peer.Wait(), 0u);

    for (int index = 0; index < 20; ++index) {
      EXPECT_TRUE(liveness->IsConnected()) << index << " frames read";
      Binary frame;
      const Error error = ErrorOf([&] { frame = Receive(accepted.channel); });
      ASSERT_TRUE(error.empty()) << index << " frames read, then: " << error.Format();
      EXPECT_EQ(frame, Bytes("frame " + std::to_string(index)));
    }
    const Signal ended;
    const auto receiving = RunOnThread([&] {
      EXPECT_FALSE(ErrorOf([&] { Receive(accepted.channel); }).empty());
      ended.Set();
    });
    // Far longer than the end may take.
    EXPECT_TRUE(Eventually([&] { return ended.IsSet(); }, 5000));
    EXPECT_FALSE(liveness->IsConnected());
  }
}

TEST(TcpClientPort, ChecksTheServersHello) {
  const ReservedPort port;
  const auto listener = Listen(port.address());
  const struct {
    Binary answer;
    const wchar_t* code;
  } cases[] = {
      {HelloFrame(2, 7), L""},
      {HelloFrame(1, 7), L"bad-svrport-ver(2,1)"},
      {HelloFrame(2, 7, 3), L"bad-ver(3,2)"},
      {Hex("f0ffffff") + HelloFrame(2, 7).Slice(4, 16), L"bad-hello-sz(4294967280)"},
  };
  for (const auto& test : cases) {
    const auto server = RunOnThread([&] {
      const auto socket = listener->Accept();
      EXPECT_EQ(ReadAtLeast(socket, 20), HelloFrame(2, GetCurrentProcessId()));
      socket->Write(test.answer);
    });
    const auto client = Object::CreateObject<ClientPort>(port.PortName(kTcp));
    EXPECT_EQ(TextCodeOf([&] { client->Connect(2); }), test.code);
  }
}

TEST(TcpPortNames, ShareOneClientPortForEachProtocolAndText) {
  const Installation installation;
  const auto port = [](const wchar_t* name) { return Object::CreateObject<ClientPort>(name); };
  const auto plain = port(L"Remote::PROTOCOL_TCP|LocalHost:5000");
  EXPECT_EQ(plain->GetName(), L"Remote::PROTOCOL_TCP|127.0.0.1:5000");
  EXPECT_EQ(plain, port(L"Remote::PROTOCOL_TCP|localhost:5000"));
  EXPECT_NE(plain, port(L"Remote::PROTOCOL_TCP|127.0.0.1:5000"));
  EXPECT_EQ(port(L"Remote::PROTOCOL_SSL|localhost:5000")->GetName(),
            L"Remote::PROTOCOL_SSL|127.0.0.1:5000");
}

TEST(TcpPortNames, ThatCannotBeServedThrow) {
  const auto serve = [](const wchar_t* name) {
    return ErrorOf([&] { Object::CreateObject<ServerPort>(name); });
  };
  EXPECT_EQ(serve(L"Remote::PROTOCOL_TCP|127.0.0.1:").GetTextCode(), L"rptcp-svr-no-port");
  EXPECT_EQ(serve(L"Remote::PROTOCOL_TCP|127.0.0.1:65536").GetTextCode(),
            L"bad-ip(127.0.0.1:65536)");
  EXPECT_EQ(serve(L"Remote::PROTOCOL_TCP|:70536").GetTextCode(), L"bad-ip(:70536)");
  EXPECT_EQ(TextCodeOf([] { Object::CreateObject<ClientPort>(L"Remote::PROTOCOL_TCP|:-1"); }),
            L"bad-ip(:-1)");
  EXPECT_EQ(serve(L"Remote::PROTOCOL_TCP|Host").GetTextCode(), L"bad-ip(host)");
  // There is no certificate beside this program.
  EXPECT_TRUE(serve(L"Remote::PROTOCOL_SSL|127.0.0.1:1").HasCode(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(ErrorOf([] { Object::CreateObject<BaseFace>(L"Remote::PROTOCOL_TCP|:1"); }).empty());
}

}  // namespace
}  // namespace test
