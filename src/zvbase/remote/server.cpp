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

/// Settles which side a connection joins when its client's hello has been read, before the answer:
/// from the answer on, the client counts on the channel as one of its side's.
class SideAdmission : public Faces<Admission> {
 public:
  SideAdmission(std::uint64_t server, FacePtr<AccessPolicy> policy)
      : server_(server), policy_(std::move(policy)) {}

  void Admit(const FacePtr<Channel>& channel, const BaseString& client_name,
             std::uint32_t version) override {
    // A client that is turned away learns it when its answered channel closes, as from a port that
    // answers inside `Accept`.
    try {
      side_ = ConnectedSide::AcceptClient(server_, client_name, version, policy_, channel);
    } catch (const Error& error) {
      refusal_ = error;
    }
  }

  /// Once the hello has been answered: the side, whose channel is the calling thread's.
  FacePtr<ConnectedSide> TakeSide() {
    if (refusal_) throw Error(*refusal_);
    if (!side_) throw ConnectionClosed();  // The transport admitted nobody.
    return std::move(side_);
  }

  /// When the answer has failed: the channel leaves its side again.
  void Withdraw() noexcept {
    if (const FacePtr<ConnectedSide> side = std::move(side_)) side->EndServing();
  }

 private:
  const std::uint64_t server_;
  const FacePtr<AccessPolicy> policy_;
  FacePtr<ConnectedSide> side_;
  std::optional<Error> refusal_;
};

/// A port, one thread that waits for the next client, and one for each accepted channel.
class Server : public Faces<BaseFace> {
 public:
  Server(FacePtr<ServerPort> port, FacePtr<AccessPolicy> policy)
      : port_(std::move(port)), policy_(std::move(policy)) {}

  void StartThread();

  /// The work of each thread. Whatever it throws ends that channel only.
  void AcceptAndServe() {
    FacePtr<ConnectedSide> side;
    if (const auto early = Query<EarlyAccept>(port_)) {
      side = AcceptAndGreet(*early);
    } else {
      // Somebody has to keep accepting, so a client for whom there is no successor is turned away.
      FacePtr<Channel> channel;
      BaseString client_name;
      std::uint32_t version = 0;
      for (bool relieved = false; !relieved;) {
        channel = nullptr;
        port_->Accept(channel, client_name, version);
        relieved = TryToStartSuccessor();
      }
      // Such a port has answered the hello already.
      side =
          ConnectedSide::AcceptClient(serial_, client_name, version, policy_, std::move(channel));
    }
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
  FacePtr<ConnectedSide> AcceptAndGreet(EarlyAccept& port) {
    EnterHello();
    const ScopeExit leave([this] { LeaveHello(); });
    FacePtr<ArrivedClient> client;
    while (!client) {
      client = port.AcceptConnection();
      if (!TryToStartSuccessor()) client = nullptr;
    }
    const auto admission = Make<SideAdmission>(serial_, policy_);
    try {
      client->Greet(admission);
    } catch (...) {
      admission->Withdraw();
      throw;
    }
    return admission->TakeSide();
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
