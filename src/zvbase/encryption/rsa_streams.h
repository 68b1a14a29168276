#pragma once

#include "rsa.h"
#include "zv/io/stream.h"

namespace Encryption::Rsa {

// Each stream has a copy of the key.
FacePtr<Io::FilteringSink> MakeEncryptSink(const PublicKey& key, const FacePtr<Io::Sink>& target);
FacePtr<Io::FilteringSource> MakeDecryptSource(const PrivateKey& key,
                                               const FacePtr<Io::Source>& inner);

}  // namespace Encryption::Rsa
