// What the ports of every transport do alike.

#include "net/fixtures.h"

namespace test {
namespace {

class Ports : public OverEachTransport {
 protected:
  /// Both ends of a new connection. The client's thread has ended.
  std::pair<FacePtr<Channel>, Accepted> Connect() {
    FacePtr<Channel> channel;
    const auto connecting = RunOnThread([&] { channel = client_->Connect(2); });
    const Accepted accepted(server_);
    connecting->Join();
    return {channel, accepted};
  }

  /// A client that only connects.
  FacePtr<BaseFace> ConnectSilently() {
    const BaseString address = name_.TailAfterBar();
    if (GetParam() != Transport::kPipe) {
      return ConnectTo(Object::CreateObject<Io::Net::Tcp::Resolver>()->Resolve(address));
    }
    const BaseString path = BaseString(L"\\\\.\\pipe\\infra-rpnp5-") + address;
    const HANDLE pipe = CreateFileW(path.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, {});
    EXPECT_NE(pipe, INVALID_HANDLE_VALUE);
    return Make<Token>([pipe] { CloseHandle(pipe); });
  }

  const BaseString name_ = NewPortName();
  const FacePtr<ServerPort> server_ = Object::CreateObject<ServerPort>(name_);
  const FacePtr<ClientPort> client_ = Object::CreateObject<ClientPort>(name_);
};

TEST_P(Ports, GiveAllChannelsOfAClientOneName) {
  const auto [channel, first] = Connect();
  const auto [other_channel, second] = Connect();
  EXPECT_EQ(first.name, second.name);
  EXPECT_EQ(first.name.HeadBeforeBar(), name_.HeadBeforeBar());
  EXPECT_EQ(client_->GetName(), name_);
  EXPECT_TRUE(IsSameObject(channel->GetPort(), client_));
  EXPECT_TRUE(IsSameObject(first.channel->GetPort(), server_));
}

TEST_P(Ports, CanBeInterruptedInEveryWait) {
  const auto ends = Connect();
  EXPECT_TRUE(IsInterruptible([&] { Receive(ends.first); }));
  EXPECT_TRUE(IsInterruptible([&] {
    while (true) ends.second.channel->Send(Noise(1 << 20));
  }));
  EXPECT_TRUE(IsInterruptible([&] { Accepted{server_}; }));
  const auto silent = ConnectSilently();
  EXPECT_TRUE(IsInterruptible([&] { Accepted{server_}; }));
  EXPECT_TRUE(IsInterruptible([&] { client_->Connect(2); }));
}

TEST_P(Ports, DropASilentClientButNoneThatHasGreeted) {
  const auto [early, accepted] = Connect();
  const auto silent = ConnectSilently();
  const ULONGLONG start = GetTickCount64();
  const auto connecting = RunOnThread([&] { client_->Connect(1); });
  const Accepted next(server_);
  connecting->Join();
  EXPECT_EQ(next.version, 1u);
  EXPECT_GT(GetTickCount64() - start, 9'500u);

  early->Send(Bytes("still here"));
  EXPECT_EQ(Text(Receive(accepted.channel)), "still here");
}

TEST_P(Ports, TellThatThePeerHasGoneWithoutDisturbingTheChannel) {
  const auto is_connected = [](const FacePtr<Channel>& channel) {
    return Cast<Object::Remote::ChannelLiveness>(channel, "test")->IsConnected();
  };
  for (const bool client_leaves : {true, false}) {
    SCOPED_TRACE(client_leaves ? "client leaves" : "server leaves");
    auto [client, accepted] = Connect();
    FacePtr<Channel> server = std::move(accepted.channel);
    EXPECT_TRUE(is_connected(client));
    EXPECT_TRUE(is_connected(server));

    // Asked while a receive waits, and while a message waits to be received.
    const Signal receiving;
    Binary received;
    const auto waiting = RunOnThread([&] {
      receiving.Set();
      received = Receive(server);
    });
    ASSERT_TRUE(receiving.Wait());
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(is_connected(server) && is_connected(client));
    client->Send(Bytes("first"));
    waiting->Join();
    EXPECT_EQ(Text(received), "first");
    server->Send(Bytes("second"));
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(is_connected(server) && is_connected(client));
    EXPECT_EQ(Text(Receive(client)), "second");

    FacePtr<Channel>& staying = client_leaves ? server : client;
    (client_leaves ? client : server) = nullptr;
    EXPECT_TRUE(Eventually([&] { return !is_connected(staying); }));
  }
}

INSTANTIATE_TEST_SUITE_P(, Ports, AllTransports());

}  // namespace
}  // namespace test
