// The TCP and SSL ports, against a peer whose bytes are written out by hand.

#include "net/fixtures.h"

namespace test {
namespace {

constexpr wchar_t kTcp[] = L"Remote::PROTOCOL_TCP";

Binary HelloFrame(std::uint32_t version, std::uint32_t process_id, std::uint32_t hello = 2) {
  return Hex("10000000 1013485b") + Wire(hello) + Wire(version) + Wire(process_id);
}

class TcpTransport : public testing::Test {
 protected:
  /// A client that has sent its hello, and then `rest`.
  FacePtr<Io::Net::Socket> Greet(const Binary& rest = {}) {
    const auto socket = ConnectTo(port_.address());
    socket->Write(HelloFrame(1, 0xABC) + rest);
    return socket;
  }

  const ReservedPort port_;
  const FacePtr<ServerPort> server_ = Object::CreateObject<ServerPort>(port_.PortName(kTcp));
};

TEST_F(TcpTransport, AcceptsAClientAndFramesItsMessages) {
  const auto client = Greet(Hex("00000000 02000000 aabb"));
  const Accepted accepted(server_);
  EXPECT_EQ(accepted.name, L"Remote::PROTOCOL_TCP|127.0.0.1:abc");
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
  EXPECT_EQ(Accepted(server_).name, L"Remote::PROTOCOL_TCP|127.0.0.1:abc");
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
  EXPECT_EQ(serve(L"Remote::PROTOCOL_TCP|127.0.0.1:65536").GetTextCode(), L"rptcp-svr-no-port");
  EXPECT_EQ(serve(L"Remote::PROTOCOL_TCP|Host").GetTextCode(), L"bad-ip(host)");
  // There is no certificate beside this program.
  EXPECT_TRUE(serve(L"Remote::PROTOCOL_SSL|127.0.0.1:1").HasCode(ERROR_FILE_NOT_FOUND));
  EXPECT_FALSE(ErrorOf([] { Object::CreateObject<BaseFace>(L"Remote::PROTOCOL_TCP|:1"); }).empty());
}

}  // namespace
}  // namespace test
