#include "message.h"

namespace Object::Remote {

Message::Message(const Binary& bytes, std::uint32_t version, std::uint64_t weakenings)
    : body(bytes),
      call_id(version > kFirstProtocolVersion ? body.ReadUInt32() : 0),
      language_id(body.ReadUInt32()),
      kind(static_cast<MessageKind>(body.ReadUInt32())),
      weakenings(weakenings) {
  if (kind > MessageKind::kSetWeak) throw Error::WithLayer(ErrorCode::kMalformed);
}

WriteArchive WriteHeader(MessageKind kind, std::uint32_t call_id, std::uint32_t version) {
  WriteArchive archive;
  if (version > kFirstProtocolVersion) archive.WriteUInt32(call_id);
  archive.WriteUInt32(Nls::GetCurrentLangId());
  archive.WriteUInt32(static_cast<std::uint32_t>(kind));
  return archive;
}

std::vector<IdString> ReadReferences(ReadArchive& archive) {
  std::vector<IdString> references;  // Not reserved: the count is only the peer's claim.
  for (std::uint32_t count = archive.ReadUInt32(); count > 0; --count) {
    references.push_back(archive.ReadIdString());
  }
  return references;
}

void WriteReleaseList(WriteArchive& archive, const ReleaseList& releases) {
  archive.WriteUInt32(static_cast<std::uint32_t>(releases.size()));
  for (const auto& [reference, count] : releases) {
    archive.WriteIdString(reference.id, reference.text);
    archive.WriteUInt32(count);
  }
}

ReleaseList ReadReleaseList(ReadArchive& archive) {
  ReleaseList releases;
  for (std::uint32_t count = archive.ReadUInt32(); count > 0; --count) {
    const IdString reference = archive.ReadIdString();
    releases[reference] += archive.ReadUInt32();
  }
  return releases;
}

}  // namespace Object::Remote
