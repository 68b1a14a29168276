/*
 * Sorts the exception being handled by type, through a rethrow, so that the templates in the
 * header need no Crypto++ headers.
 */
#include "library_call.h"

#include <cryptopp/cryptlib.h>

#include <new>

#include "zv/runtime/error.h"

namespace Encryption {

void RethrowAsError(const char* tag, const char* no_memory_code) {
  try {
    // Needs an exception in flight: outside a handler, this statement ends the program through
    // std::terminate.
    throw;
  } catch (const CryptoPP::Exception& exception) {
    throw Error::WithInternalLayer("encrypt-cryptopp(%s)", tag,
                                   BaseString::FromNarrow(exception.what()));
  } catch (const std::bad_alloc&) {
    throw no_memory_code ? Error::WithInternalLayer(no_memory_code, tag)
                         : Error::FromCurrentException();
  }
}

}  // namespace Encryption
