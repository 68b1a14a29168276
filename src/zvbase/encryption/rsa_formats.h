#pragma once

#include <variant>

#include "rsa.h"
#include "zv/encryption/key.h"

namespace Encryption::Rsa {

Binary EncodePublicAttributes(const PublicKey& key);
Binary EncodeFullAttributes(const PrivateKey& key);
Binary EncodeX509(const PublicKey& key);
Binary EncodePkcs8(const PrivateKey& key);

/// A key whose modulus has at most `kMaxBits`, but whose numbers have yet to be validated.
std::variant<PublicKey, PrivateKey> Decode(ExportType type, const Binary& data);

}  // namespace Encryption::Rsa
