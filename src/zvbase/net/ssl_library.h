#pragma once

// OpenSSL as the SSL components use it: its start, its errors and its certificates.

#include <openssl/ssl.h>

#include "zv/runtime/impl.h"
#include "zv/runtime/unique_handle.h"

namespace Io::Net::Ssl {

inline constexpr char kTag[] = "ssl";

/// Starts OpenSSL. It is never cleaned up, since it could not be started a second time.
struct SslInitializer {
  /// Comes before every use of OpenSSL. It empties the thread's error queue, and sees to it that
  /// what OpenSSL keeps for the thread is freed when the thread ends.
  static void PrepareThread();
};

/// The oldest error in the thread's queue.
Error TakeOpenSslError();

/// Passes on what an OpenSSL function returned, and throws its error when that is null or 0.
template <class T>
T Checked(T result) {
  if (!result) throw TakeOpenSslError();
  return result;
}

using Certificate = UniqueHandle<X509*, X509_free>;
using PrivateKey = UniqueHandle<EVP_PKEY*, EVP_PKEY_free>;

Certificate DecodeCertificate(const Binary& der);
PrivateKey DecodePrivateKey(const Binary& der);
/// Empty for null.
BaseString SubjectOf(const X509* certificate);
/// Empty for null.
Binary SerialNumberOf(const X509* certificate);

}  // namespace Io::Net::Ssl
