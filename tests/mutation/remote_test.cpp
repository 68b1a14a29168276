// Requests and replies, between the real remote layer and a peer that the test plays.

#include <algorithm>

#include "mutator.h"
#include "support/wire.h"
#include "zv/gui/show_help.h"
#include "zv/runtime/archive.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/scope_guards.h"
#include "zv/runtime/weak_ptr.h"

namespace test {
namespace {

/// A probe that no arguments can make wait, recurse without end, or hold itself.
struct TameProbe : ProbeImpl {
  static constexpr wchar_t kClassId[] = L"CID_Test::Tame";

  // Returns at once, so a damaged method number that selects it cannot stall the run.
  void Block() override {}
  FacePtr<Probe> Create(const BaseString& /*class_name*/) override { return Make<TameProbe>(); }
  std::uint32_t Bounce(const FacePtr<Probe>& other, std::uint32_t depth) override {
    // A damaged depth could ask for billions of calls back and forth, so it is held to 2; a
    // missing partner ends the exchange.
    return other ? ProbeImpl::Bounce(other, std::min(depth, 2U)) : 0;
  }
  void Keep(const FacePtr<Probe>& other) override {
    // Probes of this process are not kept, since one that holds itself would never be freed.
    // Remote ones are, and null is passed on so that a kept probe can be let go.
    if (!dynamic_cast<ProbeImpl*>(other.get())) ProbeImpl::Keep(other);
  }
};

struct TameFactory : Object::TableFactory<> {
  TameFactory() { Offer<TameProbe>(TameProbe::kClassId); }
};

// Registers the class before the tests run, so that creation requests from a peer can find it by
// its name.
const Object::FactoryRegistration::Node kTameProbes(Object::MakeFactory<TameFactory>(), "test");

/// In both protocol versions. The server's objects are 3 and 5, the client's is 2.
class MutatedMessages : public testing::TestWithParam<std::uint32_t> {
 protected:
  struct Header {
    std::uint32_t call_id;
    std::uint32_t kind;
  };

  Header HeaderOf(const Binary& message) const {
    ReadArchive fields(message);
    // Version 1 has no call number and reports 0. The next field is the one where Start writes the
    // language; it is read only to get to the kind.
    const std::uint32_t call_id = version_ == 1 ? 0 : fields.ReadUInt32();
    fields.ReadUInt32();
    return {call_id, fields.ReadUInt32()};
  }

  Wire Start(Kind kind, std::uint32_t call_id, Layout layout = kNative) const {
    return version_ == 1 ? Wire(layout).U32(kEnglish).U32(kind) : Wire(kind, call_id, layout);
  }

  Wire Call(std::uint64_t id, Probe::Method method, Layout layout = kNative) const {
    return Start(kCall, 4, layout).Ref(id).U32(method);
  }

  Wire Create(const BaseString& class_name) const {
    return Start(kCreate, 4).Str(class_name.view()).Str(Probe::kId);
  }

  /// What fits a `Bounce`.
  Wire Result(std::uint32_t call_id, Layout layout = kNative) const {
    // The nested part holds the one number that Bounce returns. The zero after it counts the
    // object references, of which there are none.
    return Start(kReply, call_id, layout).Nested(Wire(layout).U32(6)).U32(0);
  }

  /// Requests of every kind, for the object `id` of a side whose peer has the object `peers`.
  Inputs Requests(std::uint64_t id, std::uint64_t peers) const {
    Inputs requests = {
        Create(TameProbe::kClassId).bytes(),
        Create(ClientName({}, TameProbe::kClassId)).bytes(),
        Start(kAcquire, 4).Ref(id, BaseFace::kId).bytes(),
        Start(kRelease, 4).Ref(id).U32(1).bytes(),
        Call(id, Probe::kEcho).Nested(Wire().U32(3).U32(2).Byte(1).Byte(2)).U32(0).bytes(),
        Call(id, Probe::kEcho).Nested(Wire().U32(4)).U32(1).Ref(peers, BaseFace::kId).bytes(),
        Call(id, Probe::kAppend, kSwapped)
            .Nested(Wire(kSwapped).Str(L"ab").Str(L"c"))
            .U32(0)
            .bytes(),
        Call(id, Probe::kKeep, kPacked).Nested().U32(2).Ref(peers).Ref(id).bytes(),
        Call(id, Probe::kBounce).Nested(Wire().U32(1)).U32(1).Ref(peers).bytes(),
    };
    // Weakening exists only from version 2 on, so version 1 does not get it among inputs that must
    // be accepted.
    if (version_ > 1) requests.push_back(Start(kSetWeak, 4).Ref(id).Byte(0).bytes());
    return requests;
  }

  /// Sends `message`, and answers callbacks until its reply comes. Throws unless that is a result.
  void Converse(const FacePtr<Channel>& channel, Binary message) const {
    // The message doubles as buffer: it is sent, overwritten by what comes back, and then replaced
    // by the answer. Whatever is neither a reply nor an error reply counts as a callback and is
    // answered under its own call number.
    while (true) {
      channel->Send(message);
      channel->Receive(message);
      const Header header = HeaderOf(message);
      if (header.kind == kReply) return;
      if (header.kind == kErrorReply) throw Refused();
      message = Result(header.call_id).U32(0).bytes();
    }
  }

  /// A client that the server has not seen before, with its two objects.
  FacePtr<Channel> ConnectClient() {
    // A new name for each input keeps what a damaged request did to one client from reaching the
    // next.
    const BaseString name = BaseString::FromFormat(L"%d", ++clients_);
    auto channel = RawPeer::Connect(version_, memory::PortName(L"s", name)).channel;
    // Two creations, because the requests address the server's objects 3 and 5.
    for (int i = 0; i < 2; ++i) {
      EXPECT_NO_THROW(Converse(channel, Create(TameProbe::kClassId).bytes()));
    }
    return channel;
  }

  /// Has a real client create an object and do `action`, whose first request gets `input` back.
  void AnswerClient(const FacePtr<ServerPort>& port, const Binary& input,
                    const std::function<void(FacePtr<Probe>&)>& action) const {
    const Mt::ScopedThread server = RunPeer([&] {
      const auto channel = RawPeer::Accept(port, version_).channel;
      Binary message;
      channel->Receive(message);
      // Answers the creation, call 0, with object 3. The action's first request is call 2, the
      // number that the valid replies carry.
      channel->Send(Start(kReply, 0).U64(3).U32(0).bytes());
      channel->Receive(message);
      channel->Send(input);
      // Until the client closes the channel.
      ErrorOf([&] {
        while (true) {
          channel->Receive(message);
          const Header header = HeaderOf(message);
          // If the input was itself a request, the client answers it and still waits for call 2,
          // so a reply is met with the result of that call. Further requests are answered under
          // their own number.
          const bool is_request = header.kind > kErrorReply;
          channel->Send(Result(is_request ? header.call_id : 2).U32(0).bytes());
        }
      });
    });
    // Declared after the server thread, so it is destroyed first. That closes the channel and ends
    // the peer's loop, which would otherwise keep receiving.
    const auto side = ConnectSide(nullptr, version_);
    FacePtr<Probe> probe = RemoteProbe();
    action(probe);
  }

  const std::uint32_t version_ = GetParam();
  int clients_ = 0;
};

TEST_P(MutatedMessages, RequestsToAServer) {
  const auto server = StartServer();
  ExpectSturdy("request", Requests(3, 2), 600,
               [&](const Binary& input) { Converse(ConnectClient(), input); });
}

TEST_P(MutatedMessages, AnswersToAServersCallback) {
  const auto server = StartServer();
  // The server is in the middle of a call on object 3 when these arrive, so they use its other
  // object, 5.
  Inputs valid = Requests(5, 2);
  valid.push_back(Result(1).U32(1).Ref(3).U32(1).bytes());
  ExpectSturdy("answer to a callback", valid, 400, [&](const Binary& input) {
    const RawPeer client{ConnectClient()};
    // Passing the client's object 2 to Bounce makes the server call back. Exchange returns with
    // that callback still open, and the input then takes the place of its answer.
    client.Exchange(Call(3, Probe::kBounce).Nested(Wire().U32(1)).U32(1).Ref(2).bytes());
    Converse(client.channel, input);
  });
}

TEST_P(MutatedMessages, RepliesToAClient) {
  // One port accepts a new connection for each input of all the runs below.
  const auto port = Object::CreateObject<ServerPort>(memory::PortName());
  const auto expect_sturdy = [&](const char* name, const Inputs& valid, std::uint32_t count,
                                 const std::function<void(FacePtr<Probe>&)>& action) {
    ExpectSturdy(name, valid, count,
                 [&](const Binary& input) { AnswerClient(port, input, action); });
  };

  expect_sturdy("reply to a creation", {Start(kReply, 2).U64(5).U32(0).bytes()}, 100,
                [](FacePtr<Probe>&) { RemoteProbe(); });
  expect_sturdy("reply to a query", {Start(kReply, 2).Byte(1).U32(0).bytes()}, 100,
                [](FacePtr<Probe>& probe) { Query<Gui::ShowHelp>(probe); });

  // The sides are swapped: the object addressed is the client's 2, and its peer owns 3.
  Inputs replies = Requests(2, 3);
  for (const Layout layout : {kNative, kSwapped, kPacked}) {
    Wire result = Start(kReply, 2, layout).Nested(Wire(layout).U32(4));
    // The three references are to an object the client has not seen, one it already holds, and its
    // own.
    result.U32(3).Ref(5, BaseFace::kId).Ref(3).Ref(2);
    replies.push_back(result.U32(1).Ref(2).U32(1).bytes());
  }
  expect_sturdy("reply to a call", replies, 400, [](FacePtr<Probe>& probe) {
    const auto own = Make<TameProbe>();
    // A Keep request in the input may have stored a remote probe in the client's own object. It is
    // let go before the connection ends, also when the call throws.
    const ScopeExit let_go([&] { own->Keep(nullptr); });
    probe->Bounce(own, 1);
  });

  const Binary failure = Start(kErrorReply, 2).Failure(L"no").U32(1).Ref(2).U32(1).bytes();
  expect_sturdy("error reply", {failure}, 100, [](FacePtr<Probe>& probe) {
    const Error error = ErrorOf([&] { probe->Keep(Make<TameProbe>()); });
    error.Format();
    // A well-formed error reply also surfaces as an Error, so it must not count as a refusal, or
    // the valid input would fail. Only a malformed one is passed on.
    if (error.HasCode(ErrorCode::kMalformed)) throw Error(error);
  });

  if (version_ == 1) return;
  expect_sturdy("reply to a weakening", {Start(kReply, 2).Byte(1).U32(0).bytes()}, 100,
                [](FacePtr<Probe>& probe) {
                  const WeakPtr<Probe> weak(probe);
                  // Gives up the strong reference, which is why actions take the probe by
                  // reference. Lock then depends on the peer's answer, and a null result is
                  // reported as a refusal.
                  probe = nullptr;
                  if (!weak.Lock()) throw Refused();
                });
}

INSTANTIATE_TEST_SUITE_P(Version, MutatedMessages, testing::Values(1U, 2U),
                         testing::PrintToStringParamName());

}  // namespace
}  // namespace test
