#include "support/memory_transport.h"

#include <atomic>
#include <deque>
#include <map>
#include <memory>
#include <utility>

#include "zv/runtime/factory.h"
#include "zv/runtime/weak_ptr.h"

namespace test::memory {
namespace {

using namespace Object::Remote;

constexpr wchar_t kProtocol[] = L"Test::PROTOCOL_MEMORY";
constexpr char kTag[] = "test";

thread_local bool g_fail_send;
thread_local bool g_fail_receive;
std::atomic<int> g_connections;
std::atomic<int> g_messages;
std::atomic<int> g_open_channels;
WeakPtr<Mt::Blocker> g_watch_object;
WeakPtr<Mt::Blocker> g_greeting_hold;
WeakPtr<Mt::Blocker> g_end_hold;

/// Never waits while it has an item, like a socket whose peer is faster.
template <class T>
class Queue {
 public:
  void Push(T item) {
    const std::lock_guard lock(mutex_);
    if (closed_) throw Error::WithInternalLayer("closed", kTag);
    items_.push_back(std::move(item));
    changed_->Set();
  }

  T Pop() {
    for (;; changed_->Wait()) {
      const std::lock_guard lock(mutex_);
      if (!items_.empty()) {
        T item = std::move(items_.front());
        items_.pop_front();
        return item;
      }
      if (closed_) throw Error::WithInternalLayer("closed", kTag);
    }
  }

  void Close() {
    const std::lock_guard lock(mutex_);
    closed_ = true;
    changed_->Set();
  }

  bool IsClosed() {
    const std::lock_guard lock(mutex_);
    return closed_;
  }

 private:
  const FacePtr<Mt::EventBasedBlocker> changed_ =
      Object::CreateObject<Mt::EventBasedBlocker>(Mt::EventBasedBlocker::kAutoResetClassId);
  CriticalSection mutex_;  // Guards everything below.
  std::deque<T> items_;
  bool closed_ = false;
};

using Messages = std::shared_ptr<Queue<Binary>>;

struct ChannelImpl : Faces<Channel, ChannelLiveness> {
  ChannelImpl(Messages in, Messages out) : in(std::move(in)), out(std::move(out)) {
    ++g_open_channels;
  }
  ~ChannelImpl() {
    in->Close();
    out->Close();
    --g_open_channels;
  }

  FacePtr<Mt::Blocker> GetWatchObject() override { return watch_object; }
  void Send(const Binary& message) override {
    if (std::exchange(g_fail_send, false)) throw Error::WithInternalLayer("send-failed", kTag);
    ++g_messages;
    out->Push(message);
  }
  void Receive(Binary& message) override {
    if (std::exchange(g_fail_receive, false))
      throw Error::WithInternalLayer("receive-failed", kTag);
    try {
      message = in->Pop();
    } catch (const Error&) {
      if (const FacePtr<Mt::Blocker> hold = g_end_hold.Lock(); hold && accepted) hold->Wait();
      throw;
    }
  }
  FacePtr<Port> GetPort() override { return port; }
  // Either end closes both ways.
  bool IsConnected() override { return !in->IsClosed(); }

  const Messages in;
  const Messages out;
  FacePtr<Port> port;
  FacePtr<Mt::Blocker> watch_object;
  bool accepted = false;
};

/// Answers a client's hello on the thread that is to serve it, as the real transports do: the
/// client's `Connect` returns only then.
struct ArrivedClientImpl : Faces<ArrivedClient> {
  void Greet(const FacePtr<Admission>& admission) override {
    channel->watch_object = g_watch_object.Lock();
    channel->accepted = true;
    admission->Admit(channel, client_name, version);
    channel->out->Push({});
    // Between the answer and the serving thread's first wait for a request.
    if (const FacePtr<Mt::Blocker> hold = g_greeting_hold.Lock()) hold->Wait();
  }

  FacePtr<ChannelImpl> channel;
  BaseString client_name;
  std::uint32_t version = 0;
};

struct ServerPortImpl : Faces<ServerPort, EarlyAccept> {
  void Accept(FacePtr<Channel>& channel, BaseString& client_name, std::uint32_t& version) override {
    struct Kept : Faces<Admission> {
      Kept(FacePtr<Channel>& channel, BaseString& client_name, std::uint32_t& version)
          : channel(channel), client_name(client_name), version(version) {}
      void Admit(const FacePtr<Channel>& admitted, const BaseString& admitted_name,
                 std::uint32_t admitted_version) override {
        channel = admitted;
        client_name = admitted_name;
        version = admitted_version;
      }
      FacePtr<Channel>& channel;
      BaseString& client_name;
      std::uint32_t& version;
    };
    AcceptConnection()->Greet(Make<Kept>(channel, client_name, version));
  }

  FacePtr<ArrivedClient> AcceptConnection() override {
    FacePtr<ArrivedClientImpl> arrival = hellos.Pop();
    arrival->channel->port = FacePtr(this);
    return arrival;
  }

  Queue<FacePtr<ArrivedClientImpl>> hellos;
};

CriticalSection g_mutex;  // Guards g_servers.
std::map<BaseString, WeakPtr<ServerPortImpl>> g_servers;

class ClientPortImpl : public Faces<ClientPort> {
 public:
  explicit ClientPortImpl(const BaseString& address) : address_(address) {}

  FacePtr<Channel> Connect(std::uint32_t version) override {
    const auto up = std::make_shared<Queue<Binary>>();
    const auto down = std::make_shared<Queue<Binary>>();
    const auto channel = Make<ChannelImpl>(down, up);
    channel->port = FacePtr(this);
    {
      const std::lock_guard lock(g_mutex);
      const FacePtr<ServerPortImpl> server = g_servers[address_.HeadBeforeBar()].Lock();
      if (!server) throw Error::WithInternalLayer("no-server", kTag);
      ++g_connections;
      auto arrival = Make<ArrivedClientImpl>();
      arrival->channel = Make<ChannelImpl>(up, down);
      arrival->client_name = address_.TailAfterBar();
      arrival->version = version;
      server->hellos.Push(std::move(arrival));
    }
    down->Pop();  // The answer. It fails if the server lets go of the hello.
    return channel;
  }
  BaseString GetName() override { return address_; }

 private:
  const BaseString address_;
};

struct TransportFactory : Faces<Object::DynamicFactory> {
  void CreateAndQuery(const wchar_t* class_name, const wchar_t* interface_id,
                      FacePtr<BaseFace>& result) override {
    const BaseString address = BaseString(class_name).TailAfterBar();
    if (BaseString(interface_id) == ClientPort::kId) {
      result = Make<ClientPortImpl>(address);
      return;
    }
    const std::lock_guard lock(g_mutex);
    WeakPtr<ServerPortImpl>& listener = g_servers[address.HeadBeforeBar()];
    if (!listener.IsExpired()) throw Error::WithInternalLayer("port-in-use", kTag);
    const auto port = Make<ServerPortImpl>();
    listener = port;
    result = port;
  }
  void ListHeads(std::set<BaseString>& heads) override { heads.emplace(kProtocol); }
};

const Object::FactoryRegistration::Node kTransport(Object::MakeFactory<TransportFactory>(), kTag);

}  // namespace

BaseString PortName(const BaseString& server, const BaseString& client) {
  return BaseString::FromFormat(L"%s|%s|%s", kProtocol, server, client);
}

void FailNextSend() { g_fail_send = true; }
void FailNextReceive() { g_fail_receive = true; }
void OfferWatchObject(const FacePtr<Mt::Blocker>& watch_object) { g_watch_object = watch_object; }
void HoldGreetings(const FacePtr<Mt::Blocker>& hold) { g_greeting_hold = hold; }
void HoldEnds(const FacePtr<Mt::Blocker>& hold) { g_end_hold = hold; }
int CountConnections() { return g_connections; }
int CountMessages() { return g_messages; }
int CountOpenChannels() { return g_open_channels; }

}  // namespace test::memory
