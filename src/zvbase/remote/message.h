#pragma once

// A message is an archive: call id (from version 2), language id, kind, and the kind's body.
//
//   kind      request body                                 body of its reply
//   create    class id, interface id                       object id
//   acquire   reference                                    granted
//   call      reference, method, arguments, references     results, references
//   release   reference, count                             -
//   set weak  reference, whether to hold it strongly       alive
//
// A reference is an object id (0 for null) and an interface id. The body of an error reply is the
// `Error`. Every reply ends with a release list.

#include <cstdint>
#include <map>
#include <vector>

#include "zv/remote/transport.h"
#include "zv/runtime/archive.h"

namespace Object::Remote {

enum class MessageKind : std::uint32_t {
  kReply,
  kErrorReply,
  kCreate,
  kAcquire,
  kCall,
  kRelease,
  kSetWeak,
};

/// A received message, read up to its body.
struct Message {
  /// Throws `ErrorCode::kMalformed`, also for an unknown kind.
  Message(const Binary& bytes, std::uint32_t version, std::uint64_t weakenings);

  bool IsRequest() const { return kind >= MessageKind::kCreate; }

  ReadArchive body;
  std::uint32_t call_id;
  std::uint32_t language_id;
  MessageKind kind;
  /// `ProxyManager::weakenings` at some time before the peer began to write the message.
  std::uint64_t weakenings;
};

/// A new message in the calling thread's language.
WriteArchive WriteHeader(MessageKind kind, std::uint32_t call_id, std::uint32_t version);

std::vector<IdString> ReadReferences(ReadArchive& archive);

/// How many counts of each reference are given back.
using ReleaseList = std::map<IdString, std::uint32_t>;

void WriteReleaseList(WriteArchive& archive, const ReleaseList& releases);
ReleaseList ReadReleaseList(ReadArchive& archive);

}  // namespace Object::Remote
