// An input is all that a peer sends on one connection: its hello and two frames.

#include "mutator.h"
#include "net/fixtures.h"
#include "net/raw_pipe.h"
#include "zv/runtime/archive.h"

namespace test {
namespace {

constexpr std::uint32_t kCount = 300;
/// The protocol version of the sound client that follows each damaged one.
constexpr std::uint32_t kSoundVersion = 0x600DC0DE;

void ReceiveTwo(const FacePtr<Channel>& channel) {
  Receive(channel);
  Receive(channel);
}

/// Serves the damaged client if its hello passes, and in any case the sound one.
void AcceptBoth(const FacePtr<ServerPort>& port) {
  Error error;
  {
    const Accepted first(port);
    if (first.version == kSoundVersion) throw Refused();
    error = ErrorOf([&] { ReceiveTwo(first.channel); });
  }
  EXPECT_EQ(Accepted(port).version, kSoundVersion);
  if (!error.empty()) throw Error(error);
}

class MutatedTcp : public testing::Test {
 protected:
  static Binary Hello(std::uint32_t version) {
    return Hex("10000000 1013485b 02000000") + Wire(version) + Wire(GetCurrentProcessId());
  }

  /// Sends nothing more, but keeps the connection.
  static FacePtr<Io::Net::Socket> Send(const FacePtr<Io::Net::Socket>& socket,
                                       const Binary& bytes) {
    // The other end may have seen enough.
    ErrorOf([&] {
      socket->Write(bytes);
      socket->Terminate();
    });
    return socket;
  }

  const ReservedPort port_;
  const BaseString port_name_ = port_.PortName(L"Remote::PROTOCOL_TCP");
  const Inputs valid_ = {
      Hello(2) + Hex("00000000 05000000 0102030405"),
      Hex("10000000 1113485b 00000002 00000002 00000abc 01000000 aa 20000000") + Noise(32),
  };
};

TEST_F(MutatedTcp, Clients) {
  const auto server = Object::CreateObject<ServerPort>(port_name_);
  ExpectSturdy("TCP client", valid_, kCount, [&](const Binary& input) {
    const auto damaged = Send(ConnectTo(port_.address()), input);
    const auto sound = Send(ConnectTo(port_.address()), Hello(kSoundVersion));
    AcceptBoth(server);
  });
}

TEST_F(MutatedTcp, Servers) {
  const auto listener = Listen(port_.address());
  const auto client = Object::CreateObject<ClientPort>(port_name_);
  ExpectSturdy("TCP server", valid_, kCount, [&](const Binary& input) {
    FacePtr<Io::Net::Socket> socket;
    const auto server = RunPeer([&] { socket = Send(listener->Accept(), input); });
    ReceiveTwo(client->Connect(2));
  });
}

class MutatedPipe : public testing::Test {
 protected:
  /// The payload of the first frame, if all of it is there.
  static std::optional<Binary> HelloOf(const Binary& input) {
    std::uint32_t length = 0;
    if (input.size() < kHeaderSize) return std::nullopt;
    input.CopyTo(&length, sizeof(length));
    if (input.size() - kHeaderSize < length) return std::nullopt;
    return input.Slice(kHeaderSize, length);
  }

  /// The peer is this very process, so a hello could give away any of the test's own handles.
  bool NamesAnotherHandle(const Binary& input) const {
    constexpr std::uint32_t kHandleLimit = 0x4000;
    bool found = false;
    ErrorOf([&] {
      ReadArchive hello(HelloOf(input).value_or(Binary()));
      for (int i = 0; i < 3; ++i) hello.ReadUInt32();
      for (const HANDLE own : {held_.get(), to_hold_.get()}) {
        const std::uint64_t value = hello.ReadUInt64();
        found |= value != 0 && value < kHandleLimit && reinterpret_cast<HANDLE>(value) != own;
      }
    });
    return found;
  }

  void ExpectSturdyPeer(const char* name, const std::function<void(const Binary&)>& read) const {
    const Binary frames = Frame({}, L"Default") + Frame(Noise(20));
    const Hello hello{.held = held_.get(), .to_hold = to_hold_.get()};
    ExpectSturdy(
        name,
        {Frame(Hello().Bytes()) + frames, Frame(hello.Bytes() + Hex("07000000 01000000")) + frames},
        kCount, [&](const Binary& input) {
          if (NamesAnotherHandle(input)) throw Refused();
          read(input);
        });
  }

  const KernelHandle held_{CreateMutexW(nullptr, TRUE, nullptr)};
  const KernelHandle to_hold_{CreateMutexW(nullptr, FALSE, nullptr)};
  const BaseString name_ = UniquePipeName();
  const BaseString port_name_ = BaseString(L"Win32::PROTOCOL_NPIPE|") + name_;
};

TEST_F(MutatedPipe, Clients) {
  const auto server = Object::CreateObject<ServerPort>(port_name_);
  ExpectSturdyPeer("pipe client", [&](const Binary& input) {
    const auto clients = RunPeer([&] {
      {
        const RawPipe damaged = RawPipe::Open(name_);
        // The server must be able to answer a whole hello.
        if (damaged.TryWrite(input) && HelloOf(input)) damaged.ReadFrame();
      }
      const RawPipe sound = RawPipe::Open(name_);
      sound.Write(Frame(Hello{.version = kSoundVersion}.Bytes()));
      sound.ReadFrame();
    });
    AcceptBoth(server);
  });
}

TEST_F(MutatedPipe, Servers) {
  const auto client = Object::CreateObject<ClientPort>(port_name_);
  ExpectSturdyPeer("pipe server", [&](const Binary& input) {
    std::optional pipe = RawPipe::Create(name_);
    const auto server = RunPeer([&] {
      ConnectNamedPipe(pipe->handle(), nullptr);
      pipe->ReadFrame();
      pipe->TryWrite(input);
      pipe.reset();
    });
    ReceiveTwo(client->Connect(1));
  });
}

}  // namespace
}  // namespace test
