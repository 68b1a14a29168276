#pragma once

#include <optional>
#include <string>
#include <vector>

#include "net/reserved_port.h"
#include "support/temp_folder.h"
#include "support/test.h"
#include "zv/remote/transport.h"

namespace test {

using Object::Remote::Channel;
using Object::Remote::ClientPort;
using Object::Remote::ServerPort;

FacePtr<Io::Net::Tcp::Server> Listen(Io::Net::Tcp::Address address);
FacePtr<Io::Net::Tcp::Socket> ConnectTo(Io::Net::Tcp::Address address);

/// The two ends of a TCP connection.
struct TcpPair {
  ReservedPort port;
  FacePtr<Io::Net::Tcp::Server> listener = Listen(port.address());
  FacePtr<Io::Net::Tcp::Socket> client = ConnectTo(port.address());
  FacePtr<Io::Net::Tcp::Socket> server = listener->Accept();
};

FacePtr<Io::Source> SourceOf(const FacePtr<BaseFace>& socket);
/// Reads until it has `count` bytes or more, or the stream has ended.
Binary ReadAtLeast(const FacePtr<BaseFace>& socket, std::size_t count);

/// Whether `action`, once it waits, ends with the interruption of its thread.
bool IsInterruptible(const std::function<void()>& action);

/// A number as it travels.
template <class Number>
Binary Wire(Number number) {
  return {&number, sizeof(number)};
}

/// A certificate and its key, made by the openssl program.
struct Identity {
  /// Runs a command that writes "cert.pem" and "key.pem".
  static Identity FromCommand(const std::string& command);
  static Identity SelfSigned(const std::string& options = "-subj /CN=test");

  Binary certificate;
  Binary key;
};

/// A folder with the SSL transport's two files. From now on, this process and the child programs
/// that it starts take it for their program's folder.
class Installation {
 public:
  Installation();

  const TempFolder& folder() const { return folder_; }

 private:
  TempFolder folder_;
};

/// In lower case, and used by no other test.
BaseString UniquePipeName();

/// The server's end of a connection, and what `Accept` said of it.
struct Accepted {
  explicit Accepted(const FacePtr<ServerPort>& port) { port->Accept(channel, name, version); }

  FacePtr<Channel> channel;
  BaseString name;
  std::uint32_t version = 0;
};

Binary Receive(const FacePtr<Channel>& channel);

enum class Transport { kTcp, kSsl, kPipe };
std::ostream& operator<<(std::ostream& out, Transport transport);

/// A test that runs once over each transport.
class OverEachTransport : public testing::TestWithParam<Transport> {
 protected:
  OverEachTransport();

  /// One that nobody serves yet.
  BaseString NewPortName();

 private:
  std::optional<Installation> installation_;
  std::vector<ReservedPort> ports_;
};

inline auto AllTransports() {
  return testing::Values(Transport::kTcp, Transport::kSsl, Transport::kPipe);
}

}  // namespace test
