// Remote objects over TCP and SSL. A frame is the payload's 32-bit length and the payload.

#include <atomic>
#include <limits>
#include <utility>

#include "connection_owner.h"
#include "factories.h"
#include "ports.h"
#include "ssl_socket.h"
#include "tcp_socket.h"
#include "zv/framework/file_system.h"
#include "zv/io/buffering.h"
#include "zv/net/ssl.h"
#include "zv/net/transports.h"
#include "zv/runtime/factory.h"

namespace Remote::RpTcp {
namespace {

constexpr char kTag[] = "rptcp";

namespace Net = Io::Net;
using Net::Tcp::Address;
using Object::Remote::Channel;
using Object::Remote::ClientPort;
using Object::Remote::Port;
using Object::Remote::ServerPort;

Binary ReadBesideProgram(const wchar_t* name) {
  using Io::Path;
  using Io::Fs::PathFactory;
  const auto program =
      Object::CreateObject<PathFactory>()->CreatePath(PathFactory::Kind::kProgram, {}, false);
  const auto file = program->GetParent()->GetChild(name)->OpenFile(
      Path::Access::kRead, Path::Access::kRead, Path::IfExists::kOpen, Path::IfMissing::kFail);
  return Io::Source::ReadAll(Cast<Io::File>(file, kTag)->GetSource());
}

FacePtr<Net::Ssl::SocketFactory> LoadSslFactory() {
  const Binary certificate = ReadBesideProgram(L"srvcert.der");
  const Binary key = ReadBesideProgram(L"srvpriv.der");
  return Object::CreateObject<Net::Ssl::SocketFactory::Creator>()->Create(certificate, key);
}

Address Resolve(const BaseString& text) {
  return Object::CreateObject<Net::Tcp::Resolver>()->Resolve(text);
}

// The id decides which objects a client shares. Where Windows names the process at the other end,
// no client can claim another's.
void CheckProcessId(Net::Tcp::Socket& socket, std::uint32_t claimed) {
  const std::uint32_t actual = Net::Tcp::FindPeerProcess(socket);
  if (actual != 0 && actual != claimed) {
    throw Error::WithInternalLayer("bad-pid(%u,%u)", kTag, claimed, actual);
  }
}

/// "protocol|a.b.c.d"
BaseString NameHost(bool ssl, Address address) {
  const std::uint32_t ip = address.ip;
  return BaseString::FromFormat(L"%s|%d.%d.%d.%d", ssl ? kSslProtocol : kTcpProtocol, ip >> 24,
                                (ip >> 16) & 0xFF, (ip >> 8) & 0xFF, ip & 0xFF);
}

/// Passes on what the socket reads, and counts it, so that another thread can tell whether the
/// channel holds bytes that it has not received yet.
class CountingSource : public Faces<Io::Source> {
 public:
  explicit CountingSource(FacePtr<Io::Source> inner) : inner_(std::move(inner)) {}

  bool IsEnd() override { return inner_->IsEnd(); }

  Binary Read() override {
    Binary bytes = inner_->Read();
    count_ += bytes.size();
    return bytes;
  }

  std::uint64_t count() const { return count_; }

 private:
  const FacePtr<Io::Source> inner_;
  std::atomic<std::uint64_t> count_ = 0;
};

class ChannelImpl : public Faces<Channel, Object::Remote::ChannelLiveness> {
 public:
  struct Hello {
    std::uint32_t protocol_version;
    std::uint32_t process_id;
  };

  ChannelImpl(FacePtr<Port> port, FacePtr<Net::Socket> socket)
      : port_(std::move(port)),
        socket_(std::move(socket)),
        counted_(Make<CountingSource>(Cast<Io::Source>(socket_, kTag))),
        source_(Object::CreateObject<Io::BufferingSource::Creator>()->Create(counted_)) {}

  FacePtr<Mt::Blocker> GetWatchObject() override { return nullptr; }

  void Send(const Binary& message) override {
    const std::uint32_t length = message.size();
    socket_->Write(Binary(&length, sizeof(length)));
    socket_->Write(message);
  }

  void Receive(Binary& message) override {
    message = ReceiveFrame(std::numeric_limits<std::uint32_t>::max());
  }

  FacePtr<Port> GetPort() override { return port_; }

  bool IsConnected() override {
    if (!HasPeerLeft()) return true;
    // What the peer sent before it left is still to be received. The socket is asked first, and
    // what was received is counted before what was read, so that no byte slips between them.
    const std::uint64_t received = received_;
    return counted_->count() > received;
  }

  /// The connection ends with the peer's process too, where that runs on this machine. Under Wine
  /// the connection of a process that was killed may stay open, so only the process tells.
  void WatchPeer(std::uint32_t process_id) {
    const auto ssl = Query<Net::FilteringSocket>(socket_);
    const FacePtr<Net::Socket> inner = ssl ? ssl->GetInner() : socket_;
    if (auto* const tcp = dynamic_cast<Net::Tcp::SocketImpl*>(inner.get())) {
      tcp->WatchPeerProcess(process_id);
    }
  }

  void WriteHello(std::uint32_t protocol_version) {
    Send(Net::StartHello(protocol_version).GetBinary());
  }

  Hello ReadHello() {
    ReadArchive hello(ReceiveFrame(Net::kLargestHello));
    if (const std::uint32_t version = hello.ReadUInt32(); version != Net::kHelloVersion) {
      throw Error::WithInternalLayer("bad-ver(%d,%d)", kTag, version, Net::kHelloVersion);
    }
    return {hello.ReadUInt32(), hello.ReadUInt32()};
  }

 private:
  /// Refuses a payload longer than `largest` before reading it.
  Binary ReceiveFrame(std::uint32_t largest) {
    std::uint32_t length = 0;
    const Binary header = Read(sizeof(length));
    if (header.size() != sizeof(length)) {
      throw Error::WithInternalLayer("short-sz-rd(%d)", kTag, header.size());
    }
    header.CopyTo(&length, sizeof(length));
    if (length > largest) throw Error::WithInternalLayer("bad-hello-sz(%u)", kTag, length);
    Binary payload = Read(length);
    if (payload.size() != length) {
      throw Error::WithInternalLayer("short-dt-rd(%d,%d)", kTag, length, payload.size());
    }
    return payload;
  }

  /// Fewer than `count` bytes only when the stream ends first. The result grows as they arrive.
  Binary Read(std::uint32_t count) {
    if (count == 0) return {};  // The source would give at least one.
    source_->SetChunkSizes(count, count);
    Binary bytes = source_->Read();
    received_ += bytes.size();
    return bytes;
  }

  /// Whether the socket has nothing more to give.
  bool HasPeerLeft() const {
    if (const auto ssl = Query<Net::Ssl::Socket>(socket_)) return Net::Ssl::HasPeerLeft(*ssl);
    const auto* const tcp = dynamic_cast<const Net::Tcp::SocketImpl*>(socket_.get());
    std::optional<std::uint8_t> next;
    return tcp && tcp->HasPeerLeft(next);
  }

  const FacePtr<Port> port_;
  const FacePtr<Net::Socket> socket_;
  const FacePtr<CountingSource> counted_;
  const FacePtr<Io::BufferingSource> source_;
  /// The bytes that the channel has taken out of its buffer.
  std::atomic<std::uint64_t> received_ = 0;
};

class ClientPortImpl : public Faces<ClientPort> {
 public:
  ClientPortImpl(FacePtr<Net::ClientPortRegistry> registry, const BaseString& address, bool ssl)
      : registry_(std::move(registry)),
        address_(Resolve(address)),
        ssl_(ssl ? LoadSslFactory() : nullptr) {}

  FacePtr<Channel> Connect(std::uint32_t version) override {
    FacePtr<Net::Socket> socket = client_->Connect(address_);
    if (ssl_) socket = ssl_->CreateSocket(socket, true);
    auto channel = Make<ChannelImpl>(FacePtr<Port>(this), socket);
    channel->WriteHello(version);
    const ChannelImpl::Hello hello = channel->ReadHello();
    if (hello.protocol_version != version) {
      throw Error::WithInternalLayer("bad-svrport-ver(%d,%d)", kTag, version,
                                     hello.protocol_version);
    }
    channel->WatchPeer(hello.process_id);
    return channel;
  }

  BaseString GetName() override {
    return BaseString::FromFormat(L"%s:%d", NameHost(static_cast<bool>(ssl_), address_),
                                  address_.port);
  }

 private:
  const FacePtr<Net::ClientPortRegistry> registry_;
  const FacePtr<Net::Tcp::Client> client_ = Object::CreateObject<Net::Tcp::Client>();
  const Address address_;
  const FacePtr<Net::Ssl::SocketFactory> ssl_;  // Null for plain TCP.
};

class ServerPortImpl : public Faces<ServerPort, Object::Remote::EarlyAccept> {
 public:
  ServerPortImpl(const BaseString& address, bool ssl)
      : ssl_(ssl ? LoadSslFactory() : nullptr), server_(Listen(Resolve(address))) {}

  void Accept(FacePtr<Channel>& channel, BaseString& client_name, std::uint32_t& version) override {
    Net::AcceptAndGreet(*this, channel, client_name, version);
  }

  FacePtr<Object::Remote::ArrivedClient> AcceptConnection() override {
    FacePtr<Net::Tcp::Socket> tcp;
    while (!Net::TryClient([&] { tcp = server_->Accept(); })) {
    }
    return Make<Net::Arrival>([port = FacePtr<ServerPortImpl>(this),
                               tcp](const FacePtr<Object::Remote::Admission>& admission) {
      port->Greet(tcp, admission);
    });
  }

 private:
  /// The handshake, the client's hello and the answer, each within the time limit. Neither the
  /// check of the process that the client names, since a busy system may take seconds to list its
  /// connections, nor the admission: those are no time that the client takes.
  void Greet(const FacePtr<Net::Tcp::Socket>& tcp,
             const FacePtr<Object::Remote::Admission>& admission) {
    FacePtr<ChannelImpl> accepted;
    ChannelImpl::Hello hello{};
    {
      const Net::Tcp::TimeLimit limit(tcp, Net::kHelloMilliseconds);
      FacePtr<Net::Socket> socket = tcp;
      if (ssl_) socket = ssl_->CreateSocket(tcp, false);
      accepted = Make<ChannelImpl>(FacePtr<Port>(this), socket);
      hello = accepted->ReadHello();
    }
    CheckProcessId(*tcp, hello.process_id);
    accepted->WatchPeer(hello.process_id);
    const BaseString host = NameHost(static_cast<bool>(ssl_), tcp->GetPeerAddress());
    admission->Admit(accepted, BaseString::FromFormat(L"%s:%x", host, hello.process_id),
                     hello.protocol_version);
    const Net::Tcp::TimeLimit limit(tcp, Net::kHelloMilliseconds);
    accepted->WriteHello(hello.protocol_version);
  }

  static FacePtr<Net::Tcp::Server> Listen(Address address) {
    if (static_cast<std::uint16_t>(address.port) == 0) {
      throw Error::WithInternalLayer("rptcp-svr-no-port", kTag);
    }
    return Object::CreateObject<Net::Tcp::Server::Creator>()->Create(address);
  }

  const FacePtr<Net::Ssl::SocketFactory> ssl_;  // Null for plain TCP.
  const FacePtr<Net::Tcp::Server> server_;
};

WeakSingleton<Net::ClientPortRegistry> g_client_ports;

struct Factory : Faces<Object::DynamicFactory> {
  void CreateAndQuery(const wchar_t* class_name, const wchar_t* interface_id,
                      FacePtr<BaseFace>& result) override {
    const BaseString protocol = BaseString(class_name).HeadBeforeBar();
    const bool ssl = protocol == kSslProtocol;
    if (!ssl && protocol != kTcpProtocol) return;

    const BaseString address = Net::AddressOfPortName(class_name);
    const BaseString wanted = interface_id;
    if (wanted == ClientPort::kId) {
      // With the protocol in the key, no plain address can pass for an SSL one.
      const BaseString key = BaseString::JoinWithBar(protocol, address);
      result = g_client_ports.Get()->FindOrCreate<ClientPortImpl>(key, address, ssl);
    } else if (wanted == ServerPort::kId) {
      result = Make<ServerPortImpl>(address, ssl);
    }
  }

  void ListHeads(std::set<BaseString>& heads) override {
    heads.insert({kTcpProtocol, kSslProtocol});
  }
};

}  // namespace
}  // namespace Remote::RpTcp

FacePtr<BaseFace> Io::Net::MakeTcpTransportFactory() {
  return Object::MakeFactory<Remote::RpTcp::Factory>();
}
