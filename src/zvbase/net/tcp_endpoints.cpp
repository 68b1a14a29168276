// What leads to a TCP socket: the server, the client and the resolver.

#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "factories.h"
#include "tcp_socket.h"
#include "transport_security.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/weak_ptr.h"

namespace Io::Net {
namespace Tcp {
namespace {

class ServerImpl : public Faces<Server> {
 public:
  explicit ServerImpl(Address address) {
    // This lets a restarted server have its port at once, but would also let two share it.
    listener_.EnableOption(SOL_SOCKET, SO_REUSEADDR);
    const auto port = static_cast<std::uint16_t>(address.port);
    guard_ = ClaimName(BaseString::FromFormat(L"infra-tcp-guard-%d", port), false);
    if (!guard_) throw Error::WithInternalLayer("svr-alr-exists(%d)", kTag, port);
    CheckResult(CallWithAddress(bind, listener_.handle(), address));
    CheckResult(listen(listener_.handle(), SOMAXCONN));
  }

  FacePtr<Socket> Accept() override {
    listener_.WaitFor(FD_ACCEPT);
    SocketHandle accepted(accept(listener_.handle(), nullptr, nullptr));
    if (!accepted) throw Error::FromSocketError();
    // Windows does not promise that it takes after its listener.
    if (!SetHandleInformation(reinterpret_cast<HANDLE>(accepted.get()), HANDLE_FLAG_INHERIT, 0)) {
      throw Error::FromLastError();
    }
    return Make<SocketImpl>(std::move(accepted));
  }

 private:
  FacePtr<Win32::Mutex> guard_;  // Given up only when the listener has been closed.
  const BaseSocket listener_;
};

class ClientImpl : public Faces<Client> {
 public:
  FacePtr<Socket> Connect(Address address) override { return Make<SocketImpl>(address); }
};

class ResolverImpl : public Faces<Resolver> {
 public:
  Address Resolve(const BaseString& text) override {
    const std::size_t colon = text.view().find(L':');
    if (colon == std::wstring_view::npos) throw Error::WithInternalLayer("bad-ip(%s)", kTag, text);
    const BaseString host(text.view().substr(0, colon));
    // Not taken modulo 65536, which would lead to another port than the one named.
    const int port = _wtoi(text.c_str() + colon + 1);
    if (port < 0 || port > 0xFFFF) throw Error::WithInternalLayer("bad-ip(%s)", kTag, text);
    return {host.empty() ? Address::kAny : LookUp(NarrowString::FromWide(host.c_str())),
            static_cast<std::uint32_t>(port)};
  }

 private:
  static std::uint32_t LookUp(const NarrowString& host) {
    u_long ip = inet_addr(host.c_str());
    if (ip == INADDR_NONE) {
      const hostent* const entry = gethostbyname(host.c_str());
      if (!entry) throw Error::FromSocketError();
      if (!entry->h_addr_list[0]) throw Error::FromSocketError(WSANO_DATA);
      std::memcpy(&ip, entry->h_addr_list[0], sizeof(ip));
    }
    return ntohl(ip);
  }

  const FacePtr<Wsa> wsa_ = Wsa::Get();
};

WeakSingleton<ClientImpl> g_client;
WeakSingleton<ResolverImpl> g_resolver;

struct ServerFactory : Object::TableFactory<Server::Creator> {
  ServerFactory() { OfferSelf<Creator>(); }

  FacePtr<Server> Create(Address address) override { return Make<ServerImpl>(address); }
};

struct ClientFactory : Object::TableFactory<> {
  ClientFactory() {
    Offer<ClientImpl>(Client::kClassId, [] { return g_client.Get(); });
  }
};

struct ResolverFactory : Object::TableFactory<> {
  ResolverFactory() {
    Offer<ResolverImpl>(Resolver::kClassId, [] { return g_resolver.Get(); });
  }
};

}  // namespace
}  // namespace Tcp

FacePtr<BaseFace> MakeTcpServerFactory() { return Object::MakeFactory<Tcp::ServerFactory>(); }
FacePtr<BaseFace> MakeTcpClientFactory() { return Object::MakeFactory<Tcp::ClientFactory>(); }
FacePtr<BaseFace> MakeTcpResolverFactory() { return Object::MakeFactory<Tcp::ResolverFactory>(); }

}  // namespace Io::Net
