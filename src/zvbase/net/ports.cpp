#include "ports.h"

#include <windows.h>

namespace Io::Net {

BaseString AddressOfPortName(const BaseString& port_name) {
  BaseString address = port_name.TailAfterBar();
  CharLowerW(address.Reserve(0, true));
  return address;
}

WriteArchive StartHello(std::uint32_t protocol_version) {
  WriteArchive hello;
  hello.WriteUInt32(kHelloVersion);
  hello.WriteUInt32(protocol_version);
  hello.WriteUInt32(GetCurrentProcessId());
  return hello;
}

bool TryClient(const std::function<void()>& attempt) {
  try {
    attempt();
    return true;
  } catch (const Error& error) {
    // An interruption that has ended a wait is no longer pending.
    if (error.HasCode(ErrorCode::kInterrupted)) throw;
  }
  Mt::CurrentThread::Get()->CheckInterrupt();
  return false;
}

namespace {

/// Keeps what a greeted client asked for, for `ServerPort::Accept`.
class KeptAdmission : public Faces<Object::Remote::Admission> {
 public:
  KeptAdmission(FacePtr<Object::Remote::Channel>& channel, BaseString& client_name,
                std::uint32_t& version)
      : channel_(channel), client_name_(client_name), version_(version) {}

  void Admit(const FacePtr<Object::Remote::Channel>& channel, const BaseString& client_name,
             std::uint32_t version) override {
    channel_ = channel;
    client_name_ = client_name;
    version_ = version;
  }

 private:
  FacePtr<Object::Remote::Channel>& channel_;
  BaseString& client_name_;
  std::uint32_t& version_;
};

}  // namespace

void AcceptAndGreet(Object::Remote::EarlyAccept& port, FacePtr<Object::Remote::Channel>& channel,
                    BaseString& client_name, std::uint32_t& version) {
  const auto admission = Make<KeptAdmission>(channel, client_name, version);
  while (true) {
    channel = nullptr;
    const FacePtr<Object::Remote::ArrivedClient> arrival = port.AcceptConnection();
    if (TryClient([&] { arrival->Greet(admission); })) return;
  }
}

}  // namespace Io::Net
