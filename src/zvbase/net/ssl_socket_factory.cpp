// The functions for SSL 3.0 are marked as deprecated.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "factories.h"
#include "ssl_library.h"
#include "ssl_socket.h"
#include "zv/runtime/factory.h"

namespace Io::Net {
namespace Ssl {
namespace {

constexpr unsigned char kServerSessionContext[] = {1};
/// AES first, then the triple DES of peers from before it, each with RSA or ephemeral
/// Diffie-Hellman key exchange, the latter signed with RSA or DSA. Without the anonymous ones;
/// those without encryption, for export or with single DES are not named. OpenSSL has triple DES
/// only when it has been built with the suites that it counts as weak.
constexpr char kCiphers[] = "kDHE+AES:kRSA+AES:kDHE+3DES:kRSA+3DES:!aNULL";

using Context = UniqueHandle<SSL_CTX*, SSL_CTX_free>;

/// No authority is trusted, so this lets exactly the self-signed certificates pass.
int VerifyPeer(int verified, X509_STORE_CTX* store) {
  const int problem = X509_STORE_CTX_get_error(store);
  return verified || problem == X509_V_ERR_CERT_NOT_YET_VALID ||
         problem == X509_V_ERR_CERT_HAS_EXPIRED ||
         problem == X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT;
}

Context MakeContext(const SSL_METHOD* method) {
  Context context(Checked(SSL_CTX_new(method)));
  // Any higher level forbids SSL 3.0.
  SSL_CTX_set_security_level(context.get(), 0);
  // Servers of that protocol's age do not announce secure renegotiation.
  SSL_CTX_set_options(context.get(), SSL_OP_LEGACY_SERVER_CONNECT);
  SSL_CTX_set_verify(context.get(), SSL_VERIFY_PEER, &VerifyPeer);
  // Otherwise a certificate that names itself as its issuer passes, whoever signed it.
  X509_VERIFY_PARAM_set_flags(SSL_CTX_get0_param(context.get()), X509_V_FLAG_CHECK_SS_SIGNATURE);
  Checked(SSL_CTX_set_cipher_list(context.get(), kCiphers));
  return context;
}

Context MakeServerContext() {
  Context context = MakeContext(SSLv3_server_method());
  // The parameters of ephemeral Diffie-Hellman, as strong as the key of the certificate.
  Checked(SSL_CTX_set_dh_auto(context.get(), 1));
  return context;
}

class SocketFactoryImpl : public Faces<SocketFactory> {
 public:
  SocketFactoryImpl(const Binary& certificate, const Binary& private_key)
      : has_certificate_(!certificate.empty() || !private_key.empty()) {
    if (has_certificate_) Install(certificate, private_key);
    Checked(SSL_CTX_set_session_id_context(server_.get(), kServerSessionContext,
                                           sizeof(kServerSessionContext)));
    // Our clients never offer a session again, so a kept one would only hold memory until the
    // cache is full.
    SSL_CTX_set_session_cache_mode(server_.get(), SSL_SESS_CACHE_OFF);
  }

  FacePtr<Socket> CreateSocket(const FacePtr<Net::Socket>& transport, bool client) override {
    if (!client && !has_certificate_) {
      throw Error::WithInternalLayer("ssl nocert server-sock", kTag);
    }
    return MakeSocket((client ? client_ : server_).get(), transport, client);
  }

 private:
  void Install(const Binary& certificate_der, const Binary& key_der) {
    const Certificate certificate = DecodeCertificate(certificate_der);
    const PrivateKey key = DecodePrivateKey(key_der);
    // Asked first, because installing a foreign key fails with a less telling error.
    if (X509_check_private_key(certificate.get(), key.get()) != 1) {
      throw Error::WithInternalLayer("ssl cert-key mismatch", kTag);
    }
    for (SSL_CTX* context : {server_.get(), client_.get()}) {
      Checked(SSL_CTX_use_certificate(context, certificate.get()));
      Checked(SSL_CTX_use_PrivateKey(context, key.get()));
    }
  }

  const Context server_ = MakeServerContext();
  const Context client_ = MakeContext(SSLv3_client_method());
  const bool has_certificate_;
};

class SocketFactoryCreatorImpl : public Object::TableFactory<SocketFactory::Creator> {
 public:
  SocketFactoryCreatorImpl() { OfferFace<Creator>(); }

  FacePtr<SocketFactory> Create(const Binary& certificate, const Binary& private_key) override {
    SslInitializer::PrepareThread();
    return Make<SocketFactoryImpl>(certificate, private_key);
  }

  BaseString GetSubject(const Binary& certificate) override {
    SslInitializer::PrepareThread();
    return SubjectOf(DecodeCertificate(certificate).get());
  }

  Binary GetSerialNumber(const Binary& certificate) override {
    SslInitializer::PrepareThread();
    return SerialNumberOf(DecodeCertificate(certificate).get());
  }
};

}  // namespace
}  // namespace Ssl

FacePtr<BaseFace> MakeSslFactory() { return Object::MakeFactory<Ssl::SocketFactoryCreatorImpl>(); }

}  // namespace Io::Net
