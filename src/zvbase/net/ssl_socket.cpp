#include "ssl_socket.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <optional>
#include <utility>

#include "ssl_library.h"
#include "tcp_socket.h"
#include "zv/framework/thread.h"
#include "zv/io/buffering.h"
#include "zv/runtime/not_null.h"

namespace Io::Net::Ssl {
namespace {

constexpr int kReadSize = 16384;
constexpr int kBioType = 0x26 | BIO_TYPE_SOURCE_SINK;
constexpr unsigned char kSocketSessionContext[] = {2};
/// How long the close notification may wait for a peer that has stopped reading.
constexpr std::uint32_t kShutdownMilliseconds = 2000;

/// An exception cannot pass through OpenSSL, so what the transport throws is parked in this
/// per-thread value until OpenSSL has returned.
constexpr wchar_t kParkedErrorName[] = L"Io::Net::Ssl::THROW_READWRITE_ERROR";

struct ErrorImpl : Faces<BaseFace> {
  explicit ErrorImpl(const Error& error) : error(error) {}

  const Error error;
};

/// Returns what `transfer` returns, or -1 when it has thrown.
template <class Transfer>
int ParkingFailure(Transfer transfer) noexcept {
  try {
    return transfer();
  } catch (...) {
    IgnoreFailure([] {
      const Value parked(Make<ErrorImpl>(Error::FromCurrentException()));
      SetCurrentThreadValue(kParkedErrorName, parked);
    });
    return -1;
  }
}

/// Returns what the OpenSSL function in `call` returns, unless the transport has thrown within it.
template <class Call>
int CallOpenSsl(Call call) {
  SslInitializer::PrepareThread();
  const int result = call();
  const BaseString name = kParkedErrorName;
  const Value parked = GetCurrentThreadValue(name);
  if (parked.empty()) return result;
  SetCurrentThreadValue(name, {});
  throw FromBaseFace<ErrorImpl>(parked.GetFace(kTag))->error;
}

/// Passes on what the transport reads, and follows the records in it, so that another thread can
/// tell whether the stream's next unread byte starts one. The socket reads ahead of OpenSSL, so
/// that byte is mostly inside a record, where any value may occur.
class RecordWatch : public Faces<Source> {
 public:
  explicit RecordWatch(FacePtr<Source> transport) : transport_(std::move(transport)) {}

  bool IsEnd() override { return transport_->IsEnd(); }

  Binary Read() override {
    ++reads_;
    const ScopeExit done([this] { ++reads_; });
    Binary bytes = transport_->Read();
    Follow(bytes);
    passed_ += bytes.size();
    return bytes;
  }

  /// An alert counts only where its record begins at `offset` or later, where the handshake ends:
  /// in the handshake, a client of SSL 3.0 without a certificate warns with one.
  void WatchAlertsAfter(std::uint64_t offset) { watched_from_ = static_cast<std::int64_t>(offset); }

  /// Also while another thread reads: whether the peer has closed or reset the connection, or has
  /// sent an alert, which it does only as it closes or fails. `taken` counts the bytes that OpenSSL
  /// has taken of those passed on; until it has all, the peer's end does not count yet.
  bool HasPeerLeft(const Tcp::SocketImpl& tcp, const std::atomic<std::uint64_t>& taken) const {
    if (last_alert_ >= watched_from_) return true;
    const std::uint32_t before = reads_;
    std::optional<std::uint8_t> next;
    if (tcp.HasPeerLeft(next)) {
      // Counted after the socket was asked, and what was taken before what was passed on.
      const std::uint64_t taken_before = taken;
      return passed_ == taken_before;
    }
    // Only while no read has taken bytes meanwhile does the peeked byte come where it says.
    return next == kAlertRecord && before % 2 == 0 && at_boundary_ && reads_ == before;
  }

 private:
  static constexpr std::uint8_t kAlertRecord = 21;
  static constexpr std::size_t kHeaderSize = 5;
  /// The one record of an older hello that a server may meet first: a two-byte length with the top
  /// bit set, and no type.
  static constexpr std::uint8_t kShortHeaderBit = 0x80;

  void Follow(const Binary& bytes) {
    for (std::size_t index = 0; index < bytes.size();) {
      if (body_left_ > 0) {
        const std::size_t skipped = std::min<std::size_t>(body_left_, bytes.size() - index);
        body_left_ -= skipped;
        index += skipped;
        continue;
      }
      const std::uint8_t byte = bytes.data()[index++];
      if (header_size_ == 0 && offset_ == 0 && (byte & kShortHeaderBit)) {
        short_header_ = true;
      } else if (header_size_ == 0 && byte == kAlertRecord) {
        last_alert_ = offset_;
      }
      header_[header_size_++] = byte;
      if (header_size_ == (short_header_ ? 2 : kHeaderSize)) {
        const std::uint8_t high = header_[header_size_ - 2] & (short_header_ ? 0x7F : 0xFF);
        body_left_ = (high << 8) | header_[header_size_ - 1];
        offset_ += header_size_ + body_left_;
        header_size_ = 0;
        short_header_ = false;
      }
    }
    at_boundary_ = header_size_ == 0 && body_left_ == 0;
  }

  const FacePtr<Source> transport_;
  // Odd while a read may be taking bytes from the transport.
  std::atomic<std::uint32_t> reads_ = 0;
  std::atomic<std::uint64_t> passed_ = 0;
  std::atomic<bool> at_boundary_ = true;
  /// Where the last alert's record begins in the stream.
  std::atomic<std::int64_t> last_alert_ = -1;
  std::atomic<std::int64_t> watched_from_ = std::numeric_limits<std::int64_t>::max();
  // Only the reading thread uses these. The offset is that of the record being read.
  std::uint8_t header_[kHeaderSize] = {};
  std::size_t header_size_ = 0;
  bool short_header_ = false;
  std::uint32_t body_left_ = 0;
  std::int64_t offset_ = 0;
};

/// The transport socket as OpenSSL's BIO, which so never touches the network itself.
class TransportBio {
 public:
  explicit TransportBio(FacePtr<Net::Socket> socket)
      : socket_(std::move(socket)),
        watch_(Make<RecordWatch>(Cast<Source>(socket_, kTag))),
        source_(Object::CreateObject<BufferingSource::Creator>()->Create(watch_)),
        method_(Checked(BIO_meth_new(kBioType, "SSL Infra Socket"))) {
    BIO_meth_set_read(method_.get(), &Read);
    BIO_meth_set_write(method_.get(), &Write);
    BIO_meth_set_ctrl(method_.get(), &Control);
  }

  /// Makes `ssl`, which must not outlive this, read and write through the socket.
  void AttachTo(SSL* ssl) {
    BIO* const bio = Checked(BIO_new(method_.get()));
    BIO_set_data(bio, this);
    BIO_set_shutdown(bio, BIO_NOCLOSE);
    BIO_set_init(bio, 1);
    SSL_set_bio(ssl, bio, bio);
  }

  const FacePtr<Net::Socket>& socket() const { return socket_; }
  RecordWatch& watch() const { return *watch_; }
  /// Whether a read has met the end of the socket's stream.
  bool ended() const { return ended_; }
  /// How many of the stream's bytes OpenSSL has read.
  std::uint64_t delivered() const { return delivered_; }
  /// See `RecordWatch::HasPeerLeft`.
  bool HasPeerLeft(const Tcp::SocketImpl& tcp) const {
    return watch_->HasPeerLeft(tcp, delivered_);
  }

 private:
  static TransportBio& From(BIO* bio) { return *static_cast<TransportBio*>(BIO_get_data(bio)); }

  static int Read(BIO* bio, char* buffer, int length) {
    if (!buffer || length <= 0) return 0;
    BIO_clear_retry_flags(bio);
    return ParkingFailure([&] {
      TransportBio& self = From(bio);
      self.source_->SetChunkSizes(1, length);
      const Binary bytes = self.source_->Read();
      self.ended_ = bytes.empty();
      self.delivered_ += bytes.size();
      std::copy(bytes.begin(), bytes.end(), buffer);
      return static_cast<int>(bytes.size());
    });
  }

  static int Write(BIO* bio, const char* bytes, int length) {
    if (!bytes || length <= 0) return 0;
    BIO_clear_retry_flags(bio);
    return ParkingFailure([&] {
      From(bio).socket_->Write(Binary(bytes, length));
      return length;
    });
  }

  static long Control(BIO* bio, int command, long number, void* /*pointer*/) {
    switch (command) {
      case BIO_CTRL_GET_CLOSE:
        return BIO_get_shutdown(bio);
      case BIO_CTRL_SET_CLOSE:
        BIO_set_shutdown(bio, number);
        return 1;
      case BIO_CTRL_FLUSH:
      case BIO_CTRL_DUP:
        return 1;
      default:
        return 0;
    }
  }

  const FacePtr<Net::Socket> socket_;
  const FacePtr<RecordWatch> watch_;
  const FacePtr<BufferingSource> source_;
  const UniqueHandle<BIO_METHOD*, BIO_meth_free> method_;
  bool ended_ = false;
  std::atomic<std::uint64_t> delivered_ = 0;
};

/// The id by which this class can be told from other SSL sockets.
struct OwnSocket : Socket {
  using Base = Socket;
  static constexpr wchar_t kId[] = L"IID_Io::Net::Ssl::SocketImpl";
};

class SocketImpl : public Faces<OwnSocket, Source> {
 public:
  SocketImpl(SSL_CTX* context, const FacePtr<Net::Socket>& transport, bool client)
      : transport_(transport), ssl_(Checked(SSL_new(context))) {
    transport_.AttachTo(ssl_.get());
    if (!client) {
      Checked(SSL_set_session_id_context(ssl_.get(), kSocketSessionContext,
                                         sizeof(kSocketSessionContext)));
    }
    if (CallOpenSsl([&] { return (client ? SSL_connect : SSL_accept)(ssl_.get()); }) != 1) {
      throw HasPeerClosed() ? Error::WithLayer(ErrorCode::kHandshakeClosed) : TakeOpenSslError();
    }
    // OpenSSL reads no further than it needs, so the handshake ends there.
    transport_.watch().WatchAlertsAfter(transport_.delivered());
  }

  ~SocketImpl() {
    if (Module::IsProcessExiting()) return;
    IgnoreFailure([this] {
      // An interruption is not to be swallowed here.
      const FacePtr<BaseFace> deferral = Mt::CurrentThread::Get()->DeferInterrupts();
      const Tcp::TimeLimit limit(transport_.socket(), kShutdownMilliseconds);
      CallOpenSsl([this] { return SSL_shutdown(ssl_.get()); });
    });
  }

  void Write(const Binary& data) override {
    if (data.empty()) return;
    std::size_t written = 0;
    Checked(
        CallOpenSsl([&] { return SSL_write_ex(ssl_.get(), data.data(), data.size(), &written); }));
    if (written != data.size()) throw Error::FromSystemError(ERROR_WRITE_FAULT);
  }

  void Terminate() override {}

  bool IsEnd() override { return ended_; }

  Binary Read() override {
    if (ended_) return {};
    char buffer[kReadSize];
    const int count = CallOpenSsl([&] { return SSL_read(ssl_.get(), buffer, kReadSize); });
    if (count > 0) {
      const ScopeExit wipe([&] { Wipe(buffer, count); });
      return Binary(buffer, count);
    }
    if (!HasPeerClosed()) throw TakeOpenSslError();
    ended_ = true;
    return {};
  }

  FacePtr<Net::Socket> GetInner() override { return transport_.socket(); }

  /// See `Ssl::HasPeerLeft`.
  bool HasPeerLeft() const {
    const auto* const tcp = dynamic_cast<const Tcp::SocketImpl*>(transport_.socket().get());
    return tcp && transport_.HasPeerLeft(*tcp);
  }

  BaseString GetPeerSubject() override { return SubjectOf(GetPeerCertificate()); }
  Binary GetPeerSerialNumber() override { return SerialNumberOf(GetPeerCertificate()); }

  bool IsPeerCertificate(const Binary& certificate) override {
    const X509* const peers = GetPeerCertificate();
    return peers && X509_cmp(peers, DecodeCertificate(certificate).get()) == 0;
  }

 private:
  /// After a call has failed: whether the peer has closed, with or without its notification.
  bool HasPeerClosed() const {
    return transport_.ended() || SSL_get_error(ssl_.get(), 0) == SSL_ERROR_ZERO_RETURN;
  }

  const X509* GetPeerCertificate() const {
    SslInitializer::PrepareThread();
    return SSL_get0_peer_certificate(ssl_.get());
  }

  TransportBio transport_;
  const UniqueHandle<SSL*, SSL_free> ssl_;
  bool ended_ = false;
};

}  // namespace

FacePtr<Socket> MakeSocket(SSL_CTX* context, const FacePtr<Net::Socket>& transport, bool client) {
  SslInitializer::PrepareThread();
  return Make<SocketImpl>(context, NotNull(transport), client);
}

bool HasPeerLeft(Socket& socket) {
  const auto* const own = dynamic_cast<const SocketImpl*>(&socket);
  return own && own->HasPeerLeft();
}

}  // namespace Io::Net::Ssl
