// The requests that a connected side sends.

#include <utility>

#include "connected_side.h"
#include "zv/runtime/scope_guards.h"

namespace Object::Remote {

FacePtr<BaseFace> ConnectedSide::CreateRemote(const BaseString& class_id,
                                              const BaseString& interface_id) {
  Request request = StartRequest(MessageKind::kCreate);
  request.archive.WriteString(class_id);
  request.archive.WriteString(interface_id);
  Reply reply = Transact(request);
  const IdString created{reply.message.body.ReadUInt64(), interface_id};
  return Complete(reply, {created}).front().object;
}

FacePtr<BaseFace> ConnectedSide::AcquireRemote(const IdString& reference) {
  Reply reply = Transact(StartRequest(MessageKind::kAcquire, reference));
  const bool granted = reply.message.body.ReadBool();
  return Complete(reply, {granted ? reference : IdString()}).front().object;
}

CallReadArchive ConnectedSide::CallRemote(const IdString& reference, std::uint32_t method,
                                          const CallWriteArchive& arguments) {
  Request request = StartRequest(MessageKind::kCall, reference);
  request.archive.WriteUInt32(method);
  ExportRecord sent(stubs_);
  sent.Write(request.archive, arguments);
  Reply reply = Transact(request, &sent);
  sent.Delivered();

  CallReadArchive results(reply.message.body.ReadNested());
  results.references = Complete(reply, ReadReferences(reply.message.body), &sent);
  return results;
}

bool ConnectedSide::SetWeakRemote(const IdString& reference, bool strong) {
  // A connection that has ended holds nothing any more.
  if (version_ == kFirstProtocolVersion || Module::IsProcessExiting() || channels_->IsClosed()) {
    return false;
  }
  // Weak references cannot report an interruption, so it stays pending for whoever can.
  const FacePtr<BaseFace> uninterrupted = Mt::CurrentThread::Get()->DeferInterrupts();
  const ScopeExit note([&] {
    if (!strong) proxies_.NoteWeakening();
  });

  Request request = StartRequest(MessageKind::kSetWeak, reference);
  request.archive.WriteBool(strong);
  Reply reply = Transact(request);
  const bool alive = reply.message.body.ReadBool();
  Complete(reply);
  return alive;
}

void ConnectedSide::ReleaseRemote(const IdString& reference, std::uint32_t count) noexcept {
  IgnoreFailure([&] {
    // After the end of the connection, the peer has nothing to release; its next one must not.
    if (channels_->IsClosed()) return;
    if (!IsConnecting()) return proxies_.DeferRelease(reference, count);
    // An exiting process need not wait: the peer releases everything when the channels close.
    if (count == 0 || Module::IsProcessExiting()) return;

    const FacePtr<BaseFace> uninterrupted = Mt::CurrentThread::Get()->DeferInterrupts();
    Request request = StartRequest(MessageKind::kRelease, reference);
    request.archive.WriteUInt32(count);
    Reply reply = Transact(request);
    Complete(reply);
  });
}

ConnectedSide::Request ConnectedSide::StartRequest(MessageKind kind) {
  const std::uint32_t call_id = next_call_id_.fetch_add(2);
  return {call_id, WriteHeader(kind, call_id, version_)};
}

ConnectedSide::Request ConnectedSide::StartRequest(MessageKind kind, const IdString& reference) {
  Request request = StartRequest(kind);
  request.archive.WriteIdString(reference.id, reference.text);
  return request;
}

ConnectedSide::Reply ConnectedSide::Transact(const Request& request, ExportRecord* sent) {
  Mt::CurrentThread::Get()->CheckInterrupt();  // Any later it would cost the thread its channel.
  FacePtr<ChannelObject> channel;
  const auto exchange = [&](const Binary& outgoing) {
    const std::uint64_t weakenings = proxies_.weakenings();
    channel->Send(outgoing);
    return Message(channel->Receive(), version_, weakenings);
  };

  Reply reply = [&] {
    try {
      channel = channels_->GetThreadChannel(version_);
      Reply received{exchange(request.archive.GetBinary()), {}};
      while (received.message.IsRequest()) {
        Binary answer;
        try {
          answer = HandleNestedRequest(received.message, received.returned);
        } catch (...) {
          channel->Abandon();  // The peer would take our next request for part of its own.
          throw;
        }
        received.message = exchange(answer);
      }
      return received;
    } catch (...) {
      if (channels_->IsClosed()) EndConnection();
      throw;
    }
  }();

  if (version_ > kFirstProtocolVersion && reply.message.call_id != request.call_id) {
    throw Error::WithLayer(ErrorCode::kMalformed);
  }
  if (reply.message.kind == MessageKind::kReply) return reply;

  Error error;
  reply.message.body >> error;
  const ReleaseList releases = ReadReleaseList(reply.message.body);
  if (sent) sent->Deduct(releases);
  stubs_.Release(releases);
  throw Error(error);
}

std::deque<ArchivedReference> ConnectedSide::Complete(Reply& reply,
                                                      const std::vector<IdString>& references,
                                                      const ExportRecord* sent) {
  const ReleaseList releases = ReadReleaseList(reply.message.body);
  std::deque<ArchivedReference> resolved;
  try {
    for (const IdString& reference : references) {
      resolved.push_back({reference.text, ObjectFromId(reference, reply.message, sent).object});
    }
  } catch (...) {
    // The peer has counted the rest too, and no proxy is there to give them back.
    for (std::size_t i = resolved.size(); i < references.size(); ++i) {
      if (references[i].id != 0 && !IsOwnId(references[i].id)) ReleaseRemote(references[i], 1);
    }
    stubs_.Release(releases);
    throw;
  }
  stubs_.Release(releases);
  return resolved;
}

}  // namespace Object::Remote
