// Remote objects over named pipes: the ports and their factory.

#include <atomic>
#include <string_view>
#include <utility>

#include "factories.h"
#include "pipe_channel.h"
#include "ports.h"
#include "transport_security.h"
#include "zv/net/transports.h"
#include "zv/runtime/factory.h"

namespace Win32::RpNpipe {
namespace {

namespace Net = Io::Net;
using Object::Remote::Port;

constexpr DWORD kBufferSize = 4096;
constexpr DWORD kBusyStepMilliseconds = 100;
constexpr ULONGLONG kBusyLimitMilliseconds = 5000;

/// A port name's address: a name, and options after a "$".
struct PipeAddress {
  static PipeAddress Parse(std::wstring_view text) {
    constexpr auto kNone = std::wstring_view::npos;
    constexpr std::wstring_view kOption = L"switchdesktop=";

    const std::size_t dollar = text.find(L'$');
    std::wstring_view name = text.substr(0, dollar);
    bool switch_desktop = true;
    if (dollar != kNone) {
      if (name.ends_with(L')')) name.remove_suffix(1);
      if (const std::size_t option = text.find(kOption, dollar); option != kNone) {
        const std::wstring_view value = text.substr(option + kOption.size());
        switch_desktop = value.substr(0, value.find(L':')) != L"0";
      }
    }
    // Windows would follow these out of the pipes, and a client would write its hello to a file.
    if (name.find(L"\\..") != kNone || name.find(L"/..") != kNone) {
      throw Error::WithInternalLayer("bad-name(%s)", kTag, BaseString(name));
    }
    return {BaseString(name), switch_desktop};
  }

  BaseString MutexName() const { return BaseString(L"infra-rpnp5-") + name; }
  BaseString Path() const { return BaseString(L"\\\\.\\pipe\\") + MutexName(); }

  BaseString name;
  bool switch_desktop;
};

class ClientPort : public Faces<Object::Remote::ClientPort> {
 public:
  ClientPort(FacePtr<Net::ClientPortRegistry> registry, PipeAddress address)
      : registry_(std::move(registry)), address_(std::move(address)) {}

  FacePtr<Object::Remote::Channel> Connect(std::uint32_t version) override {
    auto channel = Make<Channel>(FacePtr<Port>(this), Open(), Channel::Role::kConnecting);
    channel->GreetServer(version, serial_, address_.switch_desktop);
    return channel;
  }

  BaseString GetName() override { return BaseString::JoinWithBar(kProtocol, address_.name); }

 private:
  KernelHandle Open() const {
    Net::TransportSecurity security;
    const BaseString path = address_.Path();
    while (true) {
      // No more than the pipe gives every user: `GENERIC_WRITE` asks to make instances too. The
      // server may learn who we are, but not act as us: it may be whoever took the name while
      // ours was down.
      KernelHandle pipe(CreateFileW(
          path.c_str(), GENERIC_READ | FILE_WRITE_DATA, 0, security.attributes(), OPEN_EXISTING,
          FILE_FLAG_OVERLAPPED | SECURITY_SQOS_PRESENT | SECURITY_IDENTIFICATION, nullptr));
      if (pipe) return pipe;
      const DWORD code = GetLastError();
      if (code == ERROR_FILE_NOT_FOUND) {
        throw Error::WithInternalLayerCode(ErrorCode::kNotFound, "rpnpipe: no-svr(%s)", kTag,
                                           address_.name);
      }
      if (code != ERROR_PIPE_BUSY) {
        throw Error::WithInternalLayer("svr-connect('%s',%d)", kTag, address_.name, code);
      }
      WaitWhileBusy(path);
    }
  }

  static void WaitWhileBusy(const BaseString& path) {
    const ULONGLONG start = GetTickCount64();
    do {
      Mt::CurrentThread::Get()->CheckInterrupt();
      // A pipe that has gone fails the wait at once; opening it again reports that.
      if (WaitNamedPipeW(path.c_str(), kBusyStepMilliseconds) ||
          GetLastError() == ERROR_FILE_NOT_FOUND) {
        return;
      }
    } while (GetTickCount64() - start <= kBusyLimitMilliseconds);
    throw Error::WithInternalLayer("svr-unrsp(%s)", kTag, path);
  }

  static inline constinit std::atomic<std::uint32_t> last_serial_ = 0;

  const FacePtr<Net::ClientPortRegistry> registry_;
  const PipeAddress address_;
  const std::uint32_t serial_ = ++last_serial_;
};

class ServerPort : public Faces<Object::Remote::ServerPort, Object::Remote::EarlyAccept> {
 public:
  explicit ServerPort(PipeAddress address)
      : address_(std::move(address)), server_mutex_(Net::ClaimName(address_.MutexName(), true)) {
    if (!server_mutex_) throw Error::WithInternalLayer("srvdup(%s)", kTag, address_.name);
    next_instance_ = CreateInstance(FILE_FLAG_FIRST_PIPE_INSTANCE);
  }

  void Accept(FacePtr<Object::Remote::Channel>& channel, BaseString& client_name,
              std::uint32_t& version) override {
    Net::AcceptAndGreet(*this, channel, client_name, version);
  }

  FacePtr<Object::Remote::ArrivedClient> AcceptConnection() override {
    // Made here, since a channel belongs to the thread that makes it.
    const auto accepted =
        Make<Channel>(FacePtr<Port>(this), WaitForClient(), Channel::Role::kAccepting);
    return Make<Net::Arrival>(
        [accepted, name = address_.name](const FacePtr<Object::Remote::Admission>& admission) {
          accepted->GreetClient([&](const Channel::Client& client) {
            admission->Admit(accepted,
                             BaseString::FromFormat(L"%s|%s:%u:%u", kProtocol, name,
                                                    client.process_id, client.serial),
                             client.protocol_version);
          });
        });
  }

 private:
  /// The first instance is made with `FILE_FLAG_FIRST_PIPE_INSTANCE`: a name that another
  /// process has taken would otherwise hand it some of our clients.
  KernelHandle CreateInstance(DWORD first = 0) {
    const BaseString path = address_.Path();
    // Asked as well, since not every system heeds the flag. Only a name that nobody has taken
    // answers that it is not found.
    if (first && (WaitNamedPipeW(path.c_str(), 1) || GetLastError() != ERROR_FILE_NOT_FOUND)) {
      throw Error::WithInternalLayer("cr(%s,%d)", kTag, path, ERROR_ACCESS_DENIED);
    }
    // A client of another machine would be taken for the local process that has its id.
    KernelHandle pipe(
        CreateNamedPipeW(path.c_str(), PIPE_ACCESS_DUPLEX | FILE_FLAG_OVERLAPPED | first,
                         PIPE_TYPE_BYTE | PIPE_REJECT_REMOTE_CLIENTS, PIPE_UNLIMITED_INSTANCES,
                         kBufferSize, kBufferSize, kBusyStepMilliseconds, security_.attributes()));
    if (!pipe) throw Error::WithInternalLayer("cr(%s,%d)", kTag, path, GetLastError());
    return pipe;
  }

  KernelHandle WaitForClient() {
    // The next instance is made at once, so that a client finds one while this one is greeted.
    KernelHandle pipe = std::exchange(next_instance_, CreateInstance());
    if (!record_.Complete(pipe.get(), ConnectNamedPipe(pipe.get(), record_.Prepare()), {})) {
      // These two say that a client came before the call, and that it has gone again.
      const DWORD code = GetLastError();
      if (code != ERROR_PIPE_CONNECTED && code != ERROR_NO_DATA) {
        throw Error::WithInternalLayer("ls(%d)", kTag, code);
      }
    }
    return pipe;
  }

  const PipeAddress address_;
  const FacePtr<Mutex> server_mutex_;
  Net::TransportSecurity security_{Net::TransportSecurity::UserRights::kPipe};
  KernelHandle next_instance_;
  OverlappedRecord record_;
};

WeakSingleton<Net::ClientPortRegistry> g_client_ports;

struct Factory : Faces<Object::DynamicFactory> {
  void CreateAndQuery(const wchar_t* class_name, const wchar_t* interface_id,
                      FacePtr<BaseFace>& result) override {
    if (BaseString(class_name).HeadBeforeBar() != kProtocol) return;

    const auto address = PipeAddress::Parse(Net::AddressOfPortName(class_name).view());
    const BaseString wanted = interface_id;
    if (wanted == Object::Remote::ClientPort::kId) {
      result = g_client_ports.Get()->FindOrCreate<ClientPort>(address.name, address);
    } else if (wanted == Object::Remote::ServerPort::kId) {
      result = Make<ServerPort>(address);
    }
  }

  void ListHeads(std::set<BaseString>& heads) override { heads.insert(kProtocol); }
};

}  // namespace
}  // namespace Win32::RpNpipe

FacePtr<BaseFace> Io::Net::MakePipeTransportFactory() {
  return Object::MakeFactory<Win32::RpNpipe::Factory>();
}
