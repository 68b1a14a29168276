// The SSL sockets against a peer from another maker: a Java program that speaks SSL 3.0 alone.

#include <atomic>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "net/fixtures.h"
#include "zv/net/ssl.h"

namespace test {
namespace {

enum class Key { kRsa, kDsa };

/// The suites of SSL 3.0 that a Java peer still knows, by its names for them.
const struct Suite {
  const char* name;
  Key key;  // That the server needs.
  bool shared;
} kSuites[] = {
    {"TLS_DHE_RSA_WITH_AES_256_CBC_SHA", Key::kRsa, true},
    {"TLS_DHE_DSS_WITH_AES_256_CBC_SHA", Key::kDsa, true},
    {"TLS_RSA_WITH_AES_256_CBC_SHA", Key::kRsa, true},
    {"TLS_DHE_RSA_WITH_AES_128_CBC_SHA", Key::kRsa, true},
    {"TLS_DHE_DSS_WITH_AES_128_CBC_SHA", Key::kDsa, true},
    {"TLS_RSA_WITH_AES_128_CBC_SHA", Key::kRsa, true},
    {"SSL_DHE_RSA_WITH_3DES_EDE_CBC_SHA", Key::kRsa, true},
    {"SSL_DHE_DSS_WITH_3DES_EDE_CBC_SHA", Key::kDsa, true},
    {"SSL_RSA_WITH_3DES_EDE_CBC_SHA", Key::kRsa, true},
    // Single DES and anonymous key exchange are too weak to be offered or accepted.
    {"SSL_RSA_WITH_DES_CBC_SHA", Key::kRsa, false},
    {"SSL_DHE_RSA_WITH_DES_CBC_SHA", Key::kRsa, false},
    {"SSL_DH_anon_WITH_3DES_EDE_CBC_SHA", Key::kRsa, false},
};

/// Of the size that SSL 3.0 knows, whose signatures are made over SHA-1.
const std::string kDsaParameters =
    "openssl genpkey -genparam -algorithm DSA -pkeyopt dsa_paramgen_bits:1024"
    " -pkeyopt dsa_paramgen_q_bits:160";

/// Puts a certificate in place of the peer's RSA one that names itself as its issuer, but that
/// another key has signed.
const std::string kForgeRsaCertificate =
    " && openssl req -new -key rsa.key -subj /CN=java-rsa -out rsa.request"
    " && openssl req -x509 -newkey rsa:1024 -nodes -keyout other.key -subj /CN=java-rsa -out other"
    " && openssl x509 -req -in rsa.request -CA other -CAkey other.key -set_serial 7 -out rsa.pem"
    " && openssl pkcs12 -export -in rsa.pem -inkey rsa.key -passout pass:test -out rsa.p12";

/// The Java program, compiled, and the keys with which it serves, in a folder of their own.
class JavaPeer {
 public:
  explicit JavaPeer(const std::string& then = {}) {
    folder_.CopyFromBuild(L"SslPeer.java");
    // Java refuses SSL 3.0, its suites and its keys unless told otherwise.
    folder_.Write(L"java.security", Bytes("jdk.tls.disabledAlgorithms=NULL\n"
                                          "jdk.certpath.disabledAlgorithms=\n"
                                          "jdk.tls.legacyAlgorithms=\n"));
    folder_.RunShell("(javac -d . SslPeer.java && " + kDsaParameters +
                     " -out dsa.parameters &&"
                     " for key in rsa:1024 dsa:dsa.parameters; do kind=${key%%:*};"
                     " openssl req -x509 -newkey $key -nodes -keyout $kind.key -subj /CN=java-$kind"
                     " -out $kind.pem && openssl pkcs12 -export -in $kind.pem -inkey $kind.key"
                     " -passout pass:test -out $kind.p12 || exit 1; done" +
                     then + ") >log 2>&1");
  }

  /// What the peer says of each suite, once it has connected to `port` for every one of them.
  std::vector<std::string> Run(bool serving, std::uint32_t port,
                               const std::vector<Suite>& suites = {std::begin(kSuites),
                                                                   std::end(kSuites)}) const {
    std::string arguments = serving ? "server " : "client ";
    arguments += std::to_string(port);
    for (const Suite& suite : suites) arguments += std::string(" ") + suite.name;
    return RunWith(arguments);
  }

  /// What the peer says when it is given `arguments`.
  std::vector<std::string> RunWith(const std::string& arguments) const {
    folder_.RunShell(
        "java -XX:TieredStopAtLevel=1 -XX:+UseSerialGC"
        " -Djava.security.properties=java.security -cp . SslPeer " +
        arguments + " >said 2>&1");
    std::istringstream said(Text(folder_.Read(L"said")));
    std::vector<std::string> lines;
    for (std::string line; std::getline(said, line);) lines.push_back(line);
    return lines;
  }

 private:
  const TempFolder folder_;
};

/// Our identities, by the kind of their key.
Identity IdentityWith(Key key) {
  static const Identity rsa = Identity::SelfSigned("-subj /CN=rsa");
  static const Identity dsa =
      Identity::FromCommand(kDsaParameters +
                            " -out parameters && openssl req -x509 -newkey dsa:parameters -nodes"
                            " -keyout key.pem -subj /CN=dsa -out cert.pem");
  return key == Key::kDsa ? dsa : rsa;
}

/// Whether the Java peer is the server.
class JavaSslPeer : public testing::TestWithParam<bool> {};

TEST_P(JavaSslPeer, ShakesHandsInEverySuiteThatWeShare) {
  const bool java_serves = GetParam();
  const JavaPeer peer;
  const ReservedPort port;
  const auto listener = Listen(port.address());

  // The peer always makes the TCP connection, in either role.
  std::vector<BaseString> outcomes;
  const auto ours = RunOnThread([&] {
    const auto creator = Object::CreateObject<Io::Net::Ssl::SocketFactory::Creator>(
        L"CID_Io::Net::Ssl::SocketFactory_Creator");
    for (const Suite& suite : kSuites) {
      const Error error = ErrorOf([&] {
        const Identity identity = java_serves ? Identity() : IdentityWith(suite.key);
        const auto ssl = creator->Create(identity.certificate, identity.key)
                             ->CreateSocket(listener->Accept(), java_serves);
        EXPECT_EQ(Text(ReadAtLeast(ssl, 4)), "ping") << suite.name;
        ssl->Write(Bytes("pong"));
      });
      if (error.HasCode(ErrorCode::kInterrupted)) return;
      outcomes.push_back(error.empty() ? BaseString() : error.GetTextCode());
    }
  });
  const std::vector<std::string> said = peer.Run(java_serves, port.number());
  // Ends our side's wait when the peer has given up early.
  ours->Interrupt();
  ours->Join();

  ASSERT_EQ(said.size(), std::size(kSuites)) << testing::PrintToString(said);
  ASSERT_EQ(outcomes.size(), std::size(kSuites));
  for (std::size_t index = 0; index < std::size(kSuites); ++index) {
    const std::string name = kSuites[index].name;
    if (kSuites[index].shared) {
      std::string session = name;
      session.append(" SSLv3 ").append(name).append(" pong");
      EXPECT_EQ(said[index], session);
      EXPECT_EQ(outcomes[index], BaseString()) << name;
    } else {
      EXPECT_TRUE(said[index].starts_with(name + " failed")) << said[index];
      EXPECT_TRUE(outcomes[index].view().starts_with(L"ssl-err (")) << name << outcomes[index];
    }
  }
}

TEST(JavaSslServer, IsRefusedForACertificateThatOnlyClaimsToBeSelfSigned) {
  const JavaPeer peer(kForgeRsaCertificate);
  const ReservedPort port;
  const auto listener = Listen(port.address());
  const Suite suite = kSuites[2];
  ASSERT_EQ(suite.key, Key::kRsa);

  Error error;
  const auto ours = RunOnThread([&] {
    error = ErrorOf([&] {
      Object::CreateObject<Io::Net::Ssl::SocketFactory::Creator>(
          L"CID_Io::Net::Ssl::SocketFactory_Creator")
          ->Create({}, {})
          ->CreateSocket(listener->Accept(), true);
    });
  });
  const std::vector<std::string> said = peer.Run(true, port.number(), {suite});
  ours->Join();
  // Which error comes first depends on the signature: the foreign key may not even fit it.
  EXPECT_TRUE(error.GetTextCode().view().starts_with(L"ssl-err (")) << error.GetTextCode();
  ASSERT_EQ(said.size(), 1u);
  EXPECT_TRUE(said[0].starts_with(std::string(suite.name) + " failed")) << said[0];
}

// The server's socket follows the records that it reads, to tell where the next one begins. An
// older client's first record has a shorter header, and the client, having no certificate, warns
// with an alert in the handshake. Neither may make a channel in mid-message count as gone.
TEST(JavaSslClient, StaysConnectedAfterAnOlderHelloAndAWarning) {
  constexpr int kMessages = 40;
  constexpr int kSize = 256 << 10;
  const Installation installation;
  const JavaPeer peer;
  const ReservedPort port;
  const auto server = Object::CreateObject<ServerPort>(port.PortName(L"Remote::PROTOCOL_SSL"));
  std::vector<std::string> said;
  const auto client = RunOnThread([&] {
    said = peer.RunWith("stream " + std::to_string(port.number()) + " " +
                        std::to_string(kMessages) + " " + std::to_string(kSize));
  });
  // Ended at the deadline when the peer fails to connect.
  std::optional<Accepted> accepted;
  const Signal arrived;
  auto accepting = RunOnThread([&] {
    accepted.emplace(server);
    arrived.Set();
  });
  ASSERT_TRUE(arrived.Wait());
  accepting = {};
  auto liveness = Cast<Object::Remote::ChannelLiveness>(accepted->channel, "test");
  std::atomic<bool> done = false;
  const auto receiving = RunOnThread([&] {
    const ScopeExit stop([&] { done = true; });
    std::vector<std::uint8_t> expected(kSize);
    for (int message = 0; message < kMessages; ++message) {
      for (int i = 0; i < kSize; ++i) expected[i] = static_cast<std::uint8_t>(i * 7 + message);
      ASSERT_EQ(Receive(accepted->channel), Binary(expected)) << message;
    }
  });
  int asks = 0;
  for (; !done; ++asks) {
    if (!liveness->IsConnected()) {
      ADD_FAILURE() << "gone after " << asks << " asks";
      break;
    }
  }
  receiving->Join();
  // The peer waits for the end of the stream.
  liveness = nullptr;
  accepted.reset();
  client->Join();
  EXPECT_EQ(said, std::vector<std::string>{"sent " + std::to_string(kMessages)});
}

INSTANTIATE_TEST_SUITE_P(, JavaSslPeer, testing::Values(false, true),
                         [](const auto& info) { return info.param ? "AsServer" : "AsClient"; });

}  // namespace
}  // namespace test
