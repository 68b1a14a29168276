#include "ssl_library.h"

#include <openssl/err.h>

#include <algorithm>
#include <climits>

#include "zv/framework/thread.h"

namespace Io::Net::Ssl {
namespace {

constexpr wchar_t kThreadStateName[] = L"TID_Io::Net::Ssl::ThreadState";

/// One line, with characters beyond ASCII left in UTF-8.
constexpr unsigned long kSubjectFlags = XN_FLAG_ONELINE & ~ASN1_STRFLGS_ESC_MSB;

/// A per-thread value. Linked statically, OpenSSL does not learn by itself that a thread ends.
struct ThreadState : Faces<BaseFace> {
  ~ThreadState() { OPENSSL_thread_stop(); }
};

/// Calls one of the `d2i_` functions.
template <class Decoder>
auto Decode(Decoder decoder, const Binary& der) {
  const unsigned char* next = der.data();
  const auto size = static_cast<long>(std::min<std::uint32_t>(der.size(), LONG_MAX));
  return der.empty() ? nullptr : decoder(nullptr, &next, size);
}

}  // namespace

void SslInitializer::PrepareThread() {
  // Without the exit handler, since a host may release its sockets after that has run.
  Checked(OPENSSL_init_ssl(OPENSSL_INIT_NO_ATEXIT, nullptr));
  const BaseString name = kThreadStateName;
  if (GetCurrentThreadValue(name).empty()) SetCurrentThreadValue(name, Value(Make<ThreadState>()));
  ERR_clear_error();
}

Error TakeOpenSslError() {
  constexpr int kLibraryShift = 24;
  constexpr int kNoFunction = 0;
  constexpr int kReasonMask = 0xFFF;
  const unsigned long code = ERR_get_error();
  return Error::WithInternalLayer("ssl-err (%d-%d-%d)", kTag, ERR_GET_LIB(code) << kLibraryShift,
                                  kNoFunction, ERR_GET_REASON(code) & kReasonMask);
}

Certificate DecodeCertificate(const Binary& der) {
  Certificate certificate(Decode(d2i_X509, der));
  if (!certificate) throw Error::WithInternalLayer("ssl cert", kTag);
  return certificate;
}

PrivateKey DecodePrivateKey(const Binary& der) {
  PrivateKey key(Decode(d2i_AutoPrivateKey, der));
  if (!key) throw Error::WithInternalLayer("ssl pkey ()", kTag);
  return key;
}

BaseString SubjectOf(const X509* certificate) {
  if (!certificate) return {};
  const UniqueHandle<BIO*, BIO_free> memory(Checked(BIO_new(BIO_s_mem())));
  if (X509_NAME_print_ex(memory.get(), X509_get_subject_name(certificate), 0, kSubjectFlags) <= 0) {
    return {};
  }
  char* text = nullptr;
  const long length = BIO_get_mem_data(memory.get(), &text);
  return BaseString::FromUtf8(text, length);
}

Binary SerialNumberOf(const X509* certificate) {
  if (!certificate) return {};
  const ASN1_INTEGER* const number = X509_get0_serialNumber(certificate);
  return Binary(ASN1_STRING_get0_data(number), ASN1_STRING_length(number));
}

}  // namespace Io::Net::Ssl
