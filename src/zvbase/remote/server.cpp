#include "zv/remote/server.h"

#include <algorithm>
#include <atomic>
#include <optional>
#include <utility>

#include "composite_factory.h"
#include "connected_side.h"
#include "factories.h"
#include "zv/runtime/scope_guards.h"
#include "zv/runtime/weak_containers.h"

namespace Object::Remote {
namespace {

constinit std::atomic<std::uint64_t> g_last_serial = 0;

/// Each of them has a thread and a connection, for at most the transport's time limit on a hello.
constexpr int kMostInHello = 64;

/// A port, one thread that waits for the next client, and one for each accepted channel.
class Server : public Faces<BaseFace> {
 public:
  Server(FacePtr<ServerPort> port, FacePtr<AccessPolicy> policy)
      : port_(std::move(port)), policy_(std::move(policy)) {}

  void StartThread();

  /// The work of each thread. Whatever it throws ends that channel only.
  void AcceptAndServe() {
    FacePtr<Channel> channel;
    BaseString client_name;
    std::uint32_t version = 0;
    std::optional<ConnectedSide::Arrival> arrival;
    if (const auto early = Query<EarlyAccept>(port_)) {
      AcceptAndGreet(*early, arrival, channel, client_name, version);
    } else {
      // Somebody has to keep accepting, so a client for whom there is no successor is turned away.
      for (bool relieved = false; !relieved;) {
        channel = nullptr;
        port_->Accept(channel, client_name, version);
        relieved = TryToStartSuccessor();
      }
      // Only now: such a port answers the hello inside `Accept`.
      arrival.emplace(serial_);
    }
    const FacePtr<ConnectedSide> side =
        ConnectedSide::AcceptClient(*arrival, client_name, version, policy_, std::move(channel));
    arrival.reset();
    side->Serve(stopping_);
  }

  /// Ends the threads. If the calling thread is one of them, it ends after its reply.
  void Stop() {
    {
      const std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    std::vector<FacePtr<Mt::Thread>> threads = threads_.GetAll();
    std::erase(threads, Mt::CurrentThread::Get()->GetThread());
    // All are woken before any is waited for, since one may be waiting for another.
    for (const FacePtr<Mt::Thread>& thread : threads) thread->Interrupt();
    for (const FacePtr<Mt::Thread>& thread : threads) thread->End();
  }

 private:
  /// The successor waits for the next connection while this thread greets its own, so that a peer
  /// who is slow to say hello holds up nobody else. A thread counts from before it waits.
  void AcceptAndGreet(EarlyAccept& port, std::optional<ConnectedSide::Arrival>& arrival,
                      FacePtr<Channel>& channel, BaseString& client_name, std::uint32_t& version) {
    EnterHello();
    const ScopeExit leave([this] { LeaveHello(); });
    FacePtr<ArrivedClient> client;
    while (!client) {
      client = port.AcceptConnection();
      if (!TryToStartSuccessor()) client = nullptr;
    }
    arrival.emplace(serial_);  // Before the hello is answered.
    client->Greet(channel, client_name, version);
  }

  bool TryToStartSuccessor() {
    bool started = false;
    IgnoreFailure([&] {
      StartThread();
      started = true;
    });
    return started;
  }

  /// Waits while `kMostInHello` threads are waiting for a connection or greeting one.
  void EnterHello() {
    while (true) {
      {
        const std::lock_guard lock(mutex_);
        if (in_hello_ < kMostInHello) {
          ++in_hello_;
          return;
        }
        hello_done_->Reset();
      }
      hello_done_->Wait();
    }
  }

  void LeaveHello() {
    const std::lock_guard lock(mutex_);
    --in_hello_;
    hello_done_->Set();
  }

  const std::uint64_t serial_ = ++g_last_serial;
  const FacePtr<ServerPort> port_;
  const FacePtr<AccessPolicy> policy_;
  WeakList<Mt::Thread> threads_;
  CriticalSection mutex_;  // Keeps threads from starting once stopping_ is set; guards in_hello_.
  std::atomic<bool> stopping_ = false;
  int in_hello_ = 0;
  const FacePtr<Mt::EventBasedBlocker> hello_done_ =
      Object::CreateObject<Mt::EventBasedBlocker>(Mt::EventBasedBlocker::kManualResetClassId);
};

class ServerThread : public Faces<Mt::Runnable> {
 public:
  explicit ServerThread(FacePtr<Server> server) : server_(std::move(server)) {}

  void Run() override {
    Cleanup::Manager::Get()->RunPass(false);
    IgnoreFailure([this] { server_->AcceptAndServe(); });
    Cleanup::Manager::Get()->RunPass(false);
  }

 private:
  const FacePtr<Server> server_;
};

void Server::StartThread() {
  const std::lock_guard lock(mutex_);
  if (stopping_) return;
  threads_.Add(Mt::CurrentThread::Get()->StartThread(Make<ServerThread>(FacePtr(this))));
}

/// What the creator holds. The server itself is also held by its threads.
class UserServer : public Faces<BaseFace> {
 public:
  explicit UserServer(FacePtr<Server> server) : server_(std::move(server)) {}
  ~UserServer() {
    if (!Module::IsProcessExiting()) IgnoreFailure([this] { server_->Stop(); });
  }

 private:
  const FacePtr<Server> server_;
};

BaseString PortNameOf(const BaseString& name) {
  const BaseString tail = name.TailAfterBar();
  BaseString port_name = tail.c_str() + std::wcsspn(tail.c_str(), L"(");
  port_name.TrimRight(L")");
  return port_name;
}

class ServerFactoryImpl : public CompositeFactory<ServerFactory> {
 public:
  void ListHeads(std::set<BaseString>& heads) override { heads.emplace(kServerHead); }

  void CreateServer(FacePtr<BaseFace>& server, const BaseString& name,
                    const FacePtr<AccessPolicy>& policy) override {
    const auto running = Make<Server>(CreateObject<ServerPort>(PortNameOf(name)), policy);
    FacePtr<BaseFace> user_server = Make<UserServer>(running);
    running->StartThread();
    server = std::move(user_server);
  }

 private:
  FacePtr<BaseFace> Create(const wchar_t* name, const wchar_t* interface_id) override {
    FacePtr<BaseFace> server;
    // A server has no other face. Not starting it also ends a port name that is a server's again.
    if (FindTail(name, kServerHead) && std::wcscmp(interface_id, BaseFace::kId) == 0) {
      CreateServer(server, name, nullptr);
    }
    return server;
  }
};

}  // namespace

FacePtr<BaseFace> MakeServerFactory() { return MakeFactory<ServerFactoryImpl>(); }

}  // namespace Object::Remote
