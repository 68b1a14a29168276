// The requests that a connected side serves.

#include <utility>

#include "connected_side.h"
#include "stack_room.h"
#include "zv/runtime/scope_guards.h"

namespace Object::Remote {
namespace {

void Require(bool allowed) {
  if (!allowed) throw Error::WithLayer(ErrorCode::kAccessRefused);
}

}  // namespace

/// A reply in the making.
struct ConnectedSide::Answer {
  WriteArchive archive;
  Returned& returned;
  /// The references that came with a call, and the targets that have counted them so far.
  std::vector<IdString> received = {};
  std::vector<FacePtr<ProxyObject>> counters = {};
};

Binary ConnectedSide::HandleRequest(const Binary& bytes, std::uint64_t weakenings) {
  const WatchDogTicket ticket(channels_);
  Message request(bytes, version_, weakenings);
  if (!request.IsRequest()) throw Error::WithLayer(ErrorCode::kMalformed);
  languages_->CreateLanguage(request.language_id)->MakeCurrent();
  Returned returned;
  return Dispatch(request, returned);
}

Binary ConnectedSide::HandleNestedRequest(Message& request, Returned& returned) {
  // The peer can send these two while it is still resolving the references of the last reply.
  if (request.kind != MessageKind::kSetWeak && request.kind != MessageKind::kRelease) {
    returned.clear();
  }

  const FacePtr<Nls::Language> own = languages_->GetCurrentLanguage();
  if (own->GetLangId(kErrorTag) == request.language_id) return Dispatch(request, returned);

  languages_->CreateLanguage(request.language_id)->MakeCurrent();
  const ScopeExit restore([&] { IgnoreFailure([&] { own->MakeCurrent(); }); });
  return Dispatch(request, returned);
}

Binary ConnectedSide::Dispatch(Message& request, Returned& returned) {
  Answer answer{WriteHeader(MessageKind::kReply, request.call_id, version_), returned};
  try {
    DispatchKind(request, answer);
    answer.received.clear();
  } catch (...) {
    answer.archive = WriteHeader(MessageKind::kErrorReply, request.call_id, version_);
    answer.archive << Error::FromCurrentException();
    // The caller takes back the references of a call that has failed, so they must not be released
    // from here as well: at once, in another thread's reply, or by a proxy that lives on.
    for (const FacePtr<ProxyObject>& counter : answer.counters) proxies_.Uncount(*counter);
  }
  answer.counters.clear();

  ReleaseList releases = proxies_.TakePendingReleases();
  // From what it takes back, the caller deducts what this list gives it.
  for (const IdString& reference : answer.received) {
    if (releases.contains(reference)) ++releases[reference];
  }
  std::erase_if(releases, [](const auto& release) { return release.second == 0; });
  WriteReleaseList(answer.archive, releases);
  return answer.archive.GetBinary();
}

void ConnectedSide::DispatchKind(Message& request, Answer& answer) {
  ReadArchive& body = request.body;
  switch (request.kind) {
    case MessageKind::kCreate:
      return DispatchCreate(request, answer);
    case MessageKind::kCall:
      return DispatchCall(request, answer);
    case MessageKind::kAcquire: {
      RequireStackRoom();
      const auto check = [this](auto& object, auto& interface_id) {
        CheckUse(object, interface_id);
      };
      return answer.archive.WriteBool(stubs_.Acquire(body.ReadIdString(), check));
    }
    case MessageKind::kRelease: {
      const IdString reference = body.ReadIdString();
      return stubs_.Release(reference, body.ReadUInt32());
    }
    case MessageKind::kSetWeak: {
      if (version_ == kFirstProtocolVersion) break;
      RequireStackRoom();
      const IdString reference = body.ReadIdString();
      return answer.archive.WriteBool(stubs_.SetWeak(reference, body.ReadBool()));
    }
    default:
      break;
  }
  throw Error::WithLayer(ErrorCode::kMalformed);
}

void ConnectedSide::DispatchCreate(Message& request, Answer& answer) {
  const BaseString class_id = request.body.ReadString();
  const BaseString interface_id = request.body.ReadString();
  RequireStackRoom();
  Require(!policy_ || policy_->AllowCreate(key_, class_id));
  const FacePtr<BaseFace> object = CreateObject(class_id, interface_id.c_str());
  CheckUse(object, interface_id);

  ExportRecord exports(stubs_);
  answer.archive.WriteUInt64(exports.Export(object, interface_id));
  Deliver(exports, answer);
}

void ConnectedSide::DispatchCall(Message& request, Answer& answer) {
  const IdString reference = request.body.ReadIdString();
  const std::uint32_t method = request.body.ReadUInt32();
  CallReadArchive arguments(request.body.ReadNested());
  answer.received = ReadReferences(request.body);
  RequireStackRoom();

  const StubManager::Callee callee = stubs_.FindCallee(reference);
  Require(!policy_ || policy_->AllowCall(key_, callee.object, callee.entry->interface_id, method));
  for (const IdString& received : answer.received) {
    auto [object, counter] = ObjectFromId(received, request);
    if (counter) answer.counters.push_back(std::move(counter));
    arguments.references.push_back({received.text, std::move(object)});
  }

  CallWriteArchive results;
  callee.entry->Call(method, arguments, results);
  ExportRecord exports(stubs_);
  exports.Write(answer.archive, results);
  Deliver(exports, answer);
}

void ConnectedSide::Deliver(ExportRecord& exports, Answer& answer) {
  // An accepting side's releases follow the results in the same reply.
  if (IsConnecting()) {
    for (const auto& [id, object] : exports.objects()) {
      if (!IsOwnId(id)) answer.returned.push_back(object);
    }
  }
  exports.Delivered();
}

void ConnectedSide::CheckUse(const FacePtr<BaseFace>& object, const BaseString& interface_id) {
  Require(!policy_ || policy_->AllowUse(key_, object, interface_id));
}

}  // namespace Object::Remote
