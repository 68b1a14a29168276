/*
 * Supplies what the network tests share: sockets, certificates, a movable program folder and fresh
 * port names. Certificates come from openssl commands run in a temporary folder. An Installation
 * writes one certificate and its key, then sets an environment variable that the path factory here
 * reads at each request for the program's path, so it must be made before the SSL transport looks
 * for its files. OverEachTransport makes one for the SSL runs alone.
 */
#include "net/fixtures.h"

#include <atomic>

#include "zv/framework/file_system.h"
#include "zv/runtime/factory.h"

namespace test {
namespace {

namespace Tcp = Io::Net::Tcp;
using Io::Fs::PathFactory;

constexpr wchar_t kProgramVariable[] = L"ZV_TEST_PROGRAM";

/// Shadows the framework's path factory, so that tests need not share files beside their program.
class MovedProgramFactory : public Object::TableFactory<PathFactory> {
 public:
  MovedProgramFactory() { OfferSelf<PathFactory>(); }

  FacePtr<Io::Path> CreatePath(Kind kind, const Value& argument, bool must_exist) override {
    wchar_t program[MAX_PATH];
    // While the variable is unset, the call returns 0 and the request goes to the real factory
    // unchanged.
    if (kind == Kind::kProgram && GetEnvironmentVariableW(kProgramVariable, program, MAX_PATH)) {
      // The file need not exist: an Installation writes only the two .der files, and program.exe
      // is just a name inside their folder.
      return real_->CreatePath(Kind::kText, Value(BaseString(program)), false);
    }
    return real_->CreatePath(kind, argument, must_exist);
  }

 private:
  // Made before this program offers its classes.
  const FacePtr<PathFactory> real_ = Object::CreateObject<PathFactory>();
};

const Object::FactoryRegistration::Node kPaths(Object::MakeFactory<MovedProgramFactory>(), "test");

}  // namespace

FacePtr<Tcp::Server> Listen(Tcp::Address address) {
  return Object::CreateObject<Tcp::Server::Creator>()->Create(address);
}

FacePtr<Tcp::Socket> ConnectTo(Tcp::Address address) {
  return Object::CreateObject<Tcp::Client>()->Connect(address);
}

FacePtr<Io::Source> SourceOf(const FacePtr<BaseFace>& socket) {
  return Cast<Io::Source>(socket, "test");
}

Binary ReadAtLeast(const FacePtr<BaseFace>& socket, std::size_t count) {
  const auto source = SourceOf(socket);
  Binary bytes;
  while (bytes.size() < count && !source->IsEnd()) bytes += source->Read();
  return bytes;
}

bool IsInterruptible(const std::function<void()>& action) {
  std::uint32_t code = 0;
  const auto thread = RunOnThread([&] { code = CodeOf(action); });
  thread->Interrupt();
  // The thread writes `code` by reference, so it must have ended before the comparison.
  thread->Join();
  return code == ErrorCode::kInterrupted;
}

Identity Identity::FromCommand(const std::string& command) {
  const TempFolder folder;
  folder.RunShell("(" + command +
                  " && openssl x509 -in cert.pem -outform DER -out cert.der"
                  " && openssl pkey -in key.pem -outform DER -out key.der) >log 2>&1");
  return {folder.Read(L"cert.der"), folder.Read(L"key.der")};
}

Identity Identity::SelfSigned(const std::string& options) {
  return FromCommand("openssl req -x509 -newkey rsa:1024 -nodes -keyout key.pem -out cert.pem " +
                     options);
}

Installation::Installation() {
  const Identity identity = Identity::SelfSigned();
  folder_.Write(L"srvcert.der", identity.certificate);
  folder_.Write(L"srvpriv.der", identity.key);
  SetEnvironmentVariableW(kProgramVariable, folder_.PathOf(L"program.exe").c_str());
}

BaseString UniquePipeName() {
  static std::atomic<int> serial = 0;
  // The process id keeps parallel test programs apart, and the serial the calls within one: the
  // second call in process 4120 gives "test-4120-2".
  return BaseString::FromFormat(L"test-%u-%d", GetCurrentProcessId(), ++serial);
}

Binary Receive(const FacePtr<Channel>& channel) {
  Binary message;
  channel->Receive(message);
  return message;
}

std::ostream& operator<<(std::ostream& out, Transport transport) {
  constexpr const char* kNames[] = {"Tcp", "Ssl", "Pipe"};
  // Indexed by the enumerator's value, so the names must keep the order of Transport.
  return out << kNames[static_cast<int>(transport)];
}

OverEachTransport::OverEachTransport() {
  if (GetParam() == Transport::kSsl) installation_.emplace();
}

BaseString OverEachTransport::NewPortName() {
  if (GetParam() == Transport::kPipe) {
    return BaseString::JoinWithBar(L"Win32::PROTOCOL_NPIPE", UniquePipeName());
  }
  // The reservation stays in `ports_` as long as the fixture lives. `installation_` is filled for
  // SSL alone, so it also picks the prefix.
  return ports_.emplace_back().PortName(installation_ ? L"Remote::PROTOCOL_SSL"
                                                      : L"Remote::PROTOCOL_TCP");
}

}  // namespace test
