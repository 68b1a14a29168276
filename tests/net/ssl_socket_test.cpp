#include "net/fixtures.h"
#include "zv/net/ssl.h"

namespace test {
namespace {

namespace Ssl = Io::Net::Ssl;

FacePtr<Ssl::SocketFactory::Creator> Creator() {
  return Object::CreateObject<Ssl::SocketFactory::Creator>(
      L"CID_Io::Net::Ssl::SocketFactory_Creator");
}

FacePtr<Ssl::SocketFactory> FactoryFor(const Identity& identity) {
  return Creator()->Create(identity.certificate, identity.key);
}

/// The outcome of a handshake at both ends.
struct SslPair {
  SslPair(const Identity& of_server, const Identity& of_client) {
    const auto accepting = RunOnThread([&] {
      server_error =
          ErrorOf([&] { server = FactoryFor(of_server)->CreateSocket(tcp.server, false); });
    });
    client_error = ErrorOf([&] { client = FactoryFor(of_client)->CreateSocket(tcp.client, true); });
    accepting->Join();
  }

  TcpPair tcp;
  FacePtr<Ssl::Socket> server;
  FacePtr<Ssl::Socket> client;
  Error server_error;
  Error client_error;
};

TEST(SslSocket, CarriesBytesUntilThePeerIsReleased) {
  const Identity identity = Identity::SelfSigned();
  // The second round begins when nothing of the first is left.
  for (int round = 0; round < 2; ++round) {
    SslPair pair(identity, {});
    ASSERT_TRUE(pair.client && pair.server) << pair.client_error << pair.server_error;
    EXPECT_TRUE(IsSameObject(pair.client->GetInner(), pair.tcp.client));

    const Binary sent = Noise(1 << 20);
    const auto writer = RunOnThread([&] {
      pair.client->Terminate();
      pair.client->Write({});
      pair.client->Write(sent);
      pair.client = nullptr;  // The TCP connection stays open.
    });
    EXPECT_EQ(Io::Source::ReadAll(SourceOf(pair.server)), sent);
    EXPECT_TRUE(SourceOf(pair.server)->IsEnd());
    EXPECT_TRUE(SourceOf(pair.server)->Read().empty());
  }
}

TEST(SslSocket, TellsWhoThePeerIs) {
  const Identity server = Identity::SelfSigned("-utf8 -subj /O=Küche/CN=one -set_serial 0x8102");
  const Identity client = Identity::SelfSigned("-subj /CN=two -set_serial 7");
  EXPECT_EQ(Creator()->GetSubject(server.certificate), L"O = Küche, CN = one");
  EXPECT_EQ(Creator()->GetSerialNumber(server.certificate), Hex("8102"));

  const SslPair pair(server, client);
  EXPECT_EQ(pair.client->GetPeerSubject(), L"O = Küche, CN = one");
  EXPECT_EQ(pair.server->GetPeerSubject(), L"CN = two");
  EXPECT_EQ(pair.server->GetPeerSerialNumber(), Hex("07"));
  EXPECT_TRUE(pair.client->IsPeerCertificate(server.certificate));
  EXPECT_FALSE(pair.client->IsPeerCertificate(client.certificate));
  EXPECT_EQ(TextCodeOf([&] { pair.client->IsPeerCertificate(Bytes("junk")); }), L"ssl cert");

  const SslPair anonymous(server, {});
  EXPECT_EQ(anonymous.server->GetPeerSubject(), L"");
  EXPECT_TRUE(anonymous.server->GetPeerSerialNumber().empty());
  EXPECT_FALSE(anonymous.server->IsPeerCertificate(client.certificate));
}

TEST(SslSocket, AcceptsOnlySelfSignedCertificatesWhateverTheirDates) {
  const std::string request =
      "openssl req -newkey rsa:1024 -nodes -keyout key.pem -subj /CN=test -out request && ";
  const Identity expired = Identity::FromCommand(
      request + "openssl x509 -req -in request -signkey key.pem -days -1 -out cert.pem");
  const Identity issued = Identity::FromCommand(
      request + "openssl req -x509 -newkey rsa:1024 -nodes -keyout ca.key -subj /CN=ca -out ca &&" +
      "openssl x509 -req -in request -CA ca -CAkey ca.key -set_serial 1 -out cert.pem");

  // It names itself as its issuer, but another key has signed it.
  const Identity forged = Identity::FromCommand(
      request + "openssl req -x509 -newkey rsa:1024 -nodes -keyout other.key -subj /CN=test" +
      " -out other && openssl x509 -req -in request -CA other -CAkey other.key -set_serial 1" +
      " -out cert.pem");

  const SslPair accepted(expired, expired);
  EXPECT_TRUE(accepted.client && accepted.server);
  // Library 20, reason 134: the certificate could not be verified.
  const BaseString unverified = L"ssl-err (335544320-0-134)";
  EXPECT_EQ(SslPair(issued, expired).client_error.GetTextCode(), unverified);
  EXPECT_EQ(SslPair(expired, issued).server_error.GetTextCode(), unverified);
  // Which error comes first depends on the signature: the foreign key may not even fit it.
  EXPECT_TRUE(SslPair(forged, expired).client_error.GetTextCode().view().starts_with(L"ssl-err ("));
  EXPECT_TRUE(SslPair(expired, forged).server_error.GetTextCode().view().starts_with(L"ssl-err ("));
}

TEST(SslSocketFactory, RefusesWhatItCannotUse) {
  const Identity good = Identity::SelfSigned();
  const struct {
    Identity identity;
    const wchar_t* code;
  } cases[] = {
      {{good.certificate.Slice(0, 100), good.key}, L"ssl cert"},
      {{{}, good.key}, L"ssl cert"},
      {{good.certificate, good.key.Slice(0, 100)}, L"ssl pkey ()"},
      {{good.certificate, {}}, L"ssl pkey ()"},
      {{good.certificate, Identity::SelfSigned().key}, L"ssl cert-key mismatch"},
  };
  for (const auto& test : cases) {
    EXPECT_EQ(TextCodeOf([&] { FactoryFor(test.identity); }), test.code);
  }
  EXPECT_EQ(TextCodeOf([] { FactoryFor({})->CreateSocket(TcpPair().server, false); }),
            L"ssl nocert server-sock");
  EXPECT_FALSE(ErrorOf([] { FactoryFor({})->CreateSocket(nullptr, true); }).empty());
}

TEST(SslSocket, SpeaksVersion3AndTellsAClosedHandshakeFromABrokenOne) {
  const auto factory = FactoryFor(Identity::SelfSigned());
  for (const bool client : {true, false}) {
    const TcpPair closed;
    closed.server->Terminate();
    const Error error = ErrorOf([&] { factory->CreateSocket(closed.client, client); });
    EXPECT_EQ(error.layers(), std::vector<Error::Layer>({{0xE7210007, {}, {}}}));
    if (client) {
      const Binary hello = ReadAtLeast(closed.server, 11);
      EXPECT_EQ(hello.Slice(0, 3) + hello.Slice(9, 2), Hex("16 0300 0300"));
    }

    const TcpPair broken;
    broken.server->Write(Bytes("this is no record"));
    const BaseString code = TextCodeOf([&] { factory->CreateSocket(broken.client, client); });
    EXPECT_TRUE(code.view().starts_with(L"ssl-err (335544320-0-")) << code;
  }
}

TEST(SslSocket, EndsWithItsTransportButRefusesAForgedRecord) {
  const Identity identity = Identity::SelfSigned();
  const SslPair cut(identity, {});
  cut.tcp.client->Terminate();
  EXPECT_TRUE(SourceOf(cut.server)->Read().empty());
  EXPECT_TRUE(SourceOf(cut.server)->IsEnd());

  const SslPair forged(identity, {});
  forged.tcp.server->Write(Hex("17 0300 0040") + Noise(0x40));
  EXPECT_EQ(TagOf([&] { SourceOf(forged.client)->Read(); }), L"ssl");
}

TEST(SslSocket, PassesTheTransportsErrorOn) {
  const TcpPair silent;
  EXPECT_TRUE(IsInterruptible([&] { FactoryFor({})->CreateSocket(silent.client, true); }));

  const SslPair pair(Identity::SelfSigned(), {});
  Mt::CurrentThread::Get()->GetThread()->Interrupt();
  EXPECT_EQ(CodeOf([&] { SourceOf(pair.client)->Read(); }), ErrorCode::kInterrupted);
  pair.server->Write(Bytes("later"));
  EXPECT_EQ(Text(SourceOf(pair.client)->Read()), "later");

  pair.tcp.client->Terminate();
  EXPECT_EQ(CodeOf([&] { pair.client->Write(Bytes("x")); }), std::uint32_t{WSAESHUTDOWN});
}

TEST(SslSocket, CanBeReleasedWhileThePeerDoesNotRead) {
  SslPair pair(Identity::SelfSigned(), {});
  ASSERT_TRUE(IsInterruptible([&] {
    while (true) pair.tcp.client->Write(Noise(1 << 20));
  }));
  Mt::CurrentThread::Get()->GetThread()->Interrupt();
  pair.client = nullptr;
  EXPECT_EQ(CodeOf([] { Mt::CurrentThread::Get()->CheckInterrupt(); }), ErrorCode::kInterrupted);
}

}  // namespace
}  // namespace test
