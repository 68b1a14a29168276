#pragma once

#include <cstdint>
#include <functional>

#include "pipe_stream.h"
#include "zv/framework/mutex.h"
#include "zv/framework/thread.h"
#include "zv/remote/transport.h"
#include "zv/runtime/archive.h"
#include "zv/runtime/impl.h"

namespace Win32::RpNpipe {

/// Moves the calling thread to other desktops, and back.
class DesktopSwitch {
 public:
  /// Leaves the thread on its own desktop when the named one is not to be had.
  void SwitchTo(const wchar_t* name);
  void Restore();

 private:
  UniqueHandle<HDESK, CloseDesktop> current_;
  HDESK previous_ = nullptr;
};

/// One pipe instance, seen from one end, and tied to the thread that makes it.
///
/// Each end's thread holds a mutex that the other end watches: it becomes free when that thread
/// ends or lets go of its channel.
class Channel : public Faces<Object::Remote::Channel, Object::Remote::ChannelLiveness> {
 public:
  enum class Role { kConnecting, kAccepting };

  /// What a client says of itself.
  struct Client {
    std::uint32_t protocol_version = 0;
    std::uint32_t process_id = 0;
    std::uint32_t serial = 0;
  };

  Channel(FacePtr<Object::Remote::Port> port, KernelHandle pipe, Role role);
  ~Channel();

  /// The hello exchange of the connecting side.
  void GreetServer(std::uint32_t protocol_version, std::uint32_t serial, bool switch_desktop);
  /// The hello exchange of the accepting side, after which the thread is in the client's session.
  /// `admit` runs between the client's hello and the answer, outside the time limit.
  void GreetClient(const std::function<void(const Client&)>& admit);

  FacePtr<Mt::Blocker> GetWatchObject() override { return watched_mutex_; }
  void Send(const Binary& message) override;
  void Receive(Binary& message) override;
  FacePtr<Object::Remote::Port> GetPort() override { return port_; }
  bool IsConnected() override;

 private:
  /// The fields that the hellos of both sides have.
  struct Hello {
    std::uint32_t protocol_version;
    std::uint32_t process_id;
    ReadArchive rest;
  };

  /// Creates the mutexes that the channel still lacks, and offers them in the hello.
  WriteArchive StartHello(std::uint32_t protocol_version);
  /// Takes over the mutexes that the peer offers.
  Hello ReadHello();
  /// Refuses a payload longer than `largest` before reading it.
  Binary ReceiveFrame(std::uint32_t largest);
  void CheckProcessId(std::uint32_t claimed) const;
  void AdoptMutexes(std::uint32_t process_id, std::uint64_t to_watch, std::uint64_t to_hold);
  void CheckMutexes() const;

  const FacePtr<Object::Remote::Port> port_;
  PipeStream stream_;
  const Role role_;
  const FacePtr<Mt::Thread> thread_ = Mt::CurrentThread::Get()->GetThread();
  FacePtr<Mutex> own_mutex_;
  FacePtr<Mutex> watched_mutex_;
  bool reports_desktop_ = false;
  HDESK reported_desktop_ = nullptr;
  DesktopSwitch desktop_;
};

}  // namespace Win32::RpNpipe
