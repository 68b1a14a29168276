#include "net/fixtures.h"
#include "support/child_process.h"
#include "support/import_hook.h"

namespace test {
namespace {

namespace Tcp = Io::Net::Tcp;

constexpr std::size_t kBeyondAllBuffers = 32 << 20;

TEST(TcpResolver, ReadsHostAndPort) {
  const auto resolver = Object::CreateObject<Tcp::Resolver>(L"CID_Io::Net::Tcp::Resolver");
  const struct {
    const wchar_t* text;
    Tcp::Address address;
  } cases[] = {
      {L":5000", {0, 5000}},
      {L"10.1.2.3:80", {0x0A010203, 80}},
      {L"localhost:81x:82", {0x7F000001, 81}},
      {L"127.0.0.1:", {0x7F000001, 0}},
      {L":65535", {0, 65535}},
  };
  for (const auto& [text, address] : cases) EXPECT_EQ(resolver->Resolve(text), address) << text;

  // A port outside the 16 bits is not taken for another.
  for (const wchar_t* text :
       {L"localhost", L":65536", L":70536", L":-1", L"127.0.0.1:99999999999"}) {
    EXPECT_EQ(TextCodeOf([&] { resolver->Resolve(text); }),
              BaseString::FromFormat(L"bad-ip(%s)", text));
  }
  EXPECT_FALSE(ErrorOf([&] { resolver->Resolve(L"no..host:1"); }).empty());
  EXPECT_EQ(resolver, Object::CreateObject<Tcp::Resolver>());
}

/// The sockets that the library made and accepted, and the flags with which it made them.
std::vector<SOCKET> g_sockets;
std::vector<DWORD> g_socket_flags;

SOCKET WINAPI RecordNewSocket(int family, int type, int protocol, WSAPROTOCOL_INFOW* info,
                              GROUP group, DWORD flags) {
  g_socket_flags.push_back(flags);
  return g_sockets.emplace_back(WSASocketW(family, type, protocol, info, group, flags));
}

SOCKET WINAPI RecordAcceptedSocket(SOCKET listener, sockaddr* address, int* size) {
  return g_sockets.emplace_back(accept(listener, address, size));
}

TEST(TcpSocket, IsNeverInheritable) {
  const ImportHook made("WSASocketW", RecordNewSocket);
  const ImportHook accepted("accept", RecordAcceptedSocket);
  const TcpPair pair;
  // Made so, rather than changed afterwards: a process started in between would have it.
  ASSERT_EQ(g_socket_flags.size(), 2u);
  for (const DWORD flags : g_socket_flags) EXPECT_TRUE(flags & WSA_FLAG_NO_HANDLE_INHERIT);
  ASSERT_EQ(g_sockets.size(), 3u);
  for (const SOCKET socket : g_sockets) {
    DWORD information = HANDLE_FLAG_INHERIT;
    EXPECT_TRUE(GetHandleInformation(reinterpret_cast<HANDLE>(socket), &information));
    EXPECT_FALSE(information & HANDLE_FLAG_INHERIT);
  }
}

TEST(TcpSocket, KnowsBothAddresses) {
  const TcpPair pair;
  EXPECT_EQ(pair.client->GetPeerAddress(), pair.port.address());
  EXPECT_EQ(pair.server->GetLocalAddress(), pair.port.address());
  EXPECT_EQ(pair.server->GetPeerAddress(), pair.client->GetLocalAddress());
  EXPECT_NE(pair.client->GetLocalAddress(), pair.port.address());
}

TEST(TcpSocket, WritesEverythingToAPeerThatHasStoppedSending) {
  const TcpPair pair;
  pair.client->Write(Bytes("go"));
  pair.client->Terminate();
  EXPECT_EQ(Text(ReadAtLeast(pair.server, 2)), "go");
  EXPECT_FALSE(SourceOf(pair.server)->IsEnd());
  EXPECT_TRUE(SourceOf(pair.server)->Read().empty());
  EXPECT_TRUE(SourceOf(pair.server)->IsEnd());

  const Binary sent = Noise(kBeyondAllBuffers);
  const auto writer = RunOnThread([&] {
    pair.server->Write(sent);
    pair.server->Terminate();
  });
  const Binary first = SourceOf(pair.client)->Read();
  EXPECT_LE(first.size(), 8192u);
  EXPECT_EQ(first + Io::Source::ReadAll(SourceOf(pair.client)), sent);
}

TEST(TcpSocket, FailsAWaitingWriteWhenThePeerGoes) {
  TcpPair pair;
  const auto writer = RunOnThread([&] {
    EXPECT_FALSE(ErrorOf([&] { pair.client->Write(Noise(kBeyondAllBuffers)); }).empty());
  });
  ReadAtLeast(pair.server, 100'000);
  pair.server = nullptr;
  writer->Join();
}

TEST(TcpSocket, CanBeInterruptedInEveryWaitAndGoesOn) {
  const TcpPair pair;
  EXPECT_TRUE(IsInterruptible([&] { pair.listener->Accept(); }));
  EXPECT_TRUE(IsInterruptible([&] { SourceOf(pair.client)->Read(); }));
  EXPECT_TRUE(IsInterruptible([&] {
    while (true) pair.client->Write(Noise(1 << 20));
  }));

  pair.server->Write(Bytes("still"));
  EXPECT_EQ(Text(ReadAtLeast(pair.client, 5)), "still");
  const auto next = ConnectTo(pair.port.address());
  EXPECT_EQ(pair.listener->Accept()->GetPeerAddress(), next->GetLocalAddress());
}

TEST(TcpSocket, ReportsWinsockCodes) {
  const ReservedPort port;
  const Error refused = ErrorOf([&] { ConnectTo(port.address()); });
  ASSERT_EQ(refused.layers().size(), 1u);
  EXPECT_EQ(refused.layers()[0].code, 10061u);
  EXPECT_TRUE(Error::FromSocketError(10060).HasCode(1460));
}

CHILD_PROGRAM(Listener) {
  const auto server = Listen({INADDR_LOOPBACK, static_cast<DWORD>(_wtoi(arguments[0].c_str()))});
  PrintLine("listening");
  ReadInputLine();
  return 0;
}

TEST(TcpServer, HasItsPortToItselfOnTheWholeMachine) {
  const ReservedPort port;
  const BaseString taken = BaseString::FromFormat(L"svr-alr-exists(%u)", port.number());
  auto child = ChildProcess::Start("Listener", {BaseString::FromFormat(L"%u", port.number())});
  child.ReadLine();
  EXPECT_EQ(TextCodeOf([&] { Listen(port.address()); }), taken);
  EXPECT_EQ(TextCodeOf([&] { Listen({INADDR_LOOPBACK, port.number() + 0x10000}); }), taken);
  const auto guard = BaseString::FromFormat(L"Global\\infra-tcp-guard-%u", port.number());
  EXPECT_TRUE(KernelHandle(OpenMutexW(SYNCHRONIZE, FALSE, guard.c_str())));

  child.CloseInput();
  ASSERT_EQ(child.Wait(), 0u);
  Listen(port.address());
  Listen(port.address());
}

TEST(TcpServer, IsNotKeptOpenByAChildProcess) {
  TcpPair pair;
  const ReservedPort other;
  auto child = ChildProcess::Start("Listener", {BaseString::FromFormat(L"%u", other.number())});
  child.ReadLine();
  pair.listener = nullptr;
  ASSERT_EQ(CodeOf([&] { ConnectTo(pair.port.address()); }), 10061u);
  pair.server = nullptr;
  EXPECT_TRUE(SourceOf(pair.client)->Read().empty());
}

}  // namespace
}  // namespace test
