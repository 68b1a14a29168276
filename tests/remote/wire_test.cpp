/*
 * Pins down the protocol byte by byte by letting one real end talk to a scripted one. ServerWire
 * sends hand-made requests to a real server, and ClientWire runs the real client against a thread
 * that expects exact messages and sends fixed answers. In version 2 a message carries a call id, a
 * language and a kind, and a reply ends with the references that its sender gives back. Client
 * calls count 0, 2, 4 and callbacks start at 1; likewise the server's objects have the ids 3, 5, 7
 * and the client's first object has 2. The scripts therefore fix the order of messages as well as
 * their content.
 */
#include "support/wire.h"

#include <vector>

#include "zv/runtime/weak_ptr.h"

namespace test {
namespace {

Wire CreateRequest(std::uint32_t call_id = 0, Layout layout = kNative) {
  return Wire(kCreate, call_id, layout).Str(Probe::kClassId).Str(Probe::kId);
}

/// Up to its arguments.
Wire CallRequest(std::uint32_t call_id, std::uint64_t id, Probe::Method method,
                 Layout layout = kNative) {
  return Wire(kCall, call_id, layout).Ref(id).U32(method);
}

// Holds no values and no references. Callers append the list of references given back: U32(0) for
// none, while U32(1).Ref(2).U32(3) is one entry that gives back id 2 three times.
Wire EmptyResult(std::uint32_t call_id) { return Wire(kReply, call_id).Nested().U32(0); }

TEST(ServerWire, AnswersLiteralBytesInEveryLayoutAndVersion) {
  const std::string base_face = "4900 4900 4400 5f00 4200 6100 7300 6500 4600 6100 6300 6500 0000";
  // The first three cases are one request in native, swapped and packed form. The native one pads
  // with four zero bytes so that the eight-byte id is aligned, and the packed one leaves them out.
  // The length 0x1a is 26, for the 13 two-byte units in base_face. Version 1 has no call id, so
  // its messages lack the first word.
  const struct {
    std::uint32_t version;
    std::string acquire;
    const char* reply;
  } cases[] = {
      {2, "1013485b 02000000 07040000 03000000 00000000 0300000000000000 1a000000 b0040000",
       "1013485b 02000000 07040000 00000000 01000000 00000000"},
      {2, "1113485b 00000002 00000407 00000003 00000000 0000000000000003 0000001a 000004b0",
       "1013485b 02000000 07040000 00000000 01000000 00000000"},
      {2, "0013485b 02000000 07040000 03000000 0300000000000000 1a000000 b0040000",
       "1013485b 02000000 07040000 00000000 01000000 00000000"},
      {1, "1013485b 07040000 03000000 0300000000000000 1a000000 b0040000",
       "1013485b 07040000 00000000 01000000 00000000"},
  };
  for (const auto& [version, acquire, reply] : cases) {
    const auto server = StartServer();
    const RawPeer client = RawPeer::Connect(version);
    // Has to match the version of the connection, or the server would read the language as a call
    // id.
    Wire create = version == 1 ? Wire().U32(kEnglish).U32(kCreate) : Wire(kCreate, 0);
    client.Exchange(create.Str(Probe::kClassId).Str(Probe::kId).bytes());
    EXPECT_EQ(client.Exchange(Hex(acquire + base_face)), ToHex(Hex(reply))) << acquire;
  }
}

TEST(ServerWire, AnswersEveryKindInEveryLayout) {
  for (const Layout in : {kNative, kSwapped, kPacked}) {
    SCOPED_TRACE(in);
    const auto server = StartServer();
    const RawPeer client = RawPeer::Connect();
    // Replies are expected in native form whatever the layout of the request.
    EXPECT_ANSWER(client, CreateRequest(0, in), Wire(kReply, 0).U64(3).U32(0));
    EXPECT_ANSWER(client, CreateRequest(2, in), Wire(kReply, 2).U64(5).U32(0));
    EXPECT_ANSWER(client, Wire(kAcquire, 4, in).Ref(3), Wire(kReply, 4).Byte(1).U32(0));
    EXPECT_ANSWER(client, Wire(kAcquire, 6, in).Ref(3, L"IID_X"), Wire(kReply, 6).Byte(0).U32(0));
    EXPECT_ANSWER(
        client, CallRequest(8, 3, Probe::kAppend, in).Nested(Wire(in).Str(L"ab").Str(L"c")).U32(0),
        Wire(kReply, 8).Nested(Wire().U32(2).Str(L"abc")).U32(0).U32(0));

    // A callback, which hands the object out again. The reply gives the client's object back.
    EXPECT_ANSWER(client,
                  CallRequest(10, 3, Probe::kBounce, in).Nested(Wire(in).U32(1)).U32(1).Ref(2),
                  CallRequest(1, 2, Probe::kBounce).Nested(Wire().U32(0)).U32(1).Ref(3));
    // The client answers the callback with 6 and gives back id 3. The server adds one for its own
    // hop, returns 7 and gives back id 2, as its request has ended.
    EXPECT_ANSWER(client, Wire(kReply, 1, in).Nested(Wire(in).U32(6)).U32(0).U32(1).Ref(3).U32(1),
                  Wire(kReply, 10).Nested(Wire().U32(7)).U32(0).U32(1).Ref(2).U32(1));

    // Nothing else holds object 5, so it dies on becoming weak, which the 0 in the reply reports.
    EXPECT_ANSWER(client, Wire(kSetWeak, 12, in).Ref(5).Byte(0), Wire(kReply, 12).Byte(0).U32(0));
    // Any nonzero byte asks for a strong reference. The object is gone, so the answer is 0 and not
    // an error.
    EXPECT_ANSWER(client, Wire(kSetWeak, 14, in).Ref(5).Byte(9), Wire(kReply, 14).Byte(0).U32(0));
    // Id 3 was counted twice, by the create and by the acquire, so it survives the first release.
    // The reference handed out in the callback has already been given back.
    EXPECT_ANSWER(client, Wire(kRelease, 16, in).Ref(3).U32(1), Wire(kReply, 16).U32(0));
    EXPECT_EQ(LiveProbes(), 1U);
    EXPECT_ANSWER(client, Wire(kRelease, 18, in).Ref(3).U32(1), Wire(kReply, 18).U32(0));
    EXPECT_EQ(LiveProbes(), 0U);
  }
}

TEST(ServerWire, AnswersBadRequestsWithErrorsAndGoesOn) {
  const auto server = StartServer();
  const RawPeer client = RawPeer::Connect();
  const auto shared = Object::CreateObject<Probe>(Probe::kSharedClassId);
  client.Exchange(CreateRequest().bytes());
  client.Exchange(Wire(kCreate, 0).Str(Probe::kSharedClassId).Str(Probe::kId).bytes());
  // Leaves id 3 strong and id 5 weak, with shared keeping the latter's object alive for the cases
  // below.
  client.Exchange(Wire(kSetWeak, 0).Ref(5).Byte(0).bytes());

  const auto error = [](auto code) { return Wire(kErrorReply, 0).Failure(code).U32(0); };
  const Wire malformed = error(0xE7210004);
  // A change of strength must be a real change: making 3 strong or 5 weak again is an error.
  // Releasing an unknown id is not. The last two cases call Keep without its argument, and with an
  // interface of id 3 that the client does not hold.
  const std::pair<Wire, Wire> cases[] = {
      {Wire(kAcquire, 0).Ref(9), error(L"stb-not-exist-acq")},
      {CallRequest(0, 9, Probe::kNothing).Nested().U32(0), error(L"stb-not-exist-call")},
      {CallRequest(0, 5, Probe::kNothing).Nested().U32(0), error(L"stb-weak-call")},
      {Wire(kSetWeak, 0).Ref(9).Byte(0), error(L"stb-not-exist-swk")},
      {Wire(kSetWeak, 0).Ref(3).Byte(1), error(L"stb-setwk-badst")},
      {Wire(kSetWeak, 0).Ref(5).Byte(0), error(L"stb-setwk-badst")},
      {Wire(kRelease, 0).Ref(9).U32(1), Wire(kReply, 0).U32(0)},
      {Wire(kCreate, 0).U32(0xFFFFFFF0).U32(1200), malformed},
      {CallRequest(0, 3, Probe::kNothing).U32(0xFFFFFFFF), malformed},
      {CallRequest(0, 3, Probe::kNothing).Nested().U32(0xFFFFFFFF), malformed},
      {CallRequest(0, 3, Probe::kKeep).Nested().U32(0), malformed},
      {CallRequest(0, 3, Probe::kKeep).Nested().U32(1).Ref(3, BaseFace::kId), malformed},
  };
  for (const auto& [request, reply] : cases) EXPECT_ANSWER(client, request, reply);

  const Binary whole = CallRequest(0, 3, Probe::kKeep).Nested().U32(1).Ref(0).bytes();
  // Sixteen bytes are the four-byte prefix and three header words, the least that lets the server
  // see which call to answer. Every longer cut must be reported as malformed, and the uncut
  // message must still work on the same channel.
  for (std::uint32_t size = 16; size < whole.size(); ++size) {
    EXPECT_EQ(client.Exchange(whole.Slice(0, size)), ToHex(malformed)) << size;
  }
  EXPECT_EQ(client.Exchange(whole), ToHex(EmptyResult(0).U32(0)));
}

TEST(ServerWire, KnowsItsOwnObjectByAnyInterfaceThatItHoldsStrongly) {
  const auto server = StartServer();
  const RawPeer client = RawPeer::Connect();
  const auto shared = Object::CreateObject<Probe>(Probe::kSharedClassId);
  client.Exchange(Wire(kCreate, 0).Str(Probe::kSharedClassId).Str(BaseFace::kId).bytes());
  client.Exchange(Wire(kAcquire, 0).Ref(3).bytes());
  // The object now has two entries, a strong one for Probe and a weak one for BaseFace. The weak
  // one must not keep the server from recognizing its own object.
  client.Exchange(Wire(kSetWeak, 0).Ref(3, BaseFace::kId).Byte(0).bytes());

  EXPECT_ANSWER(client, CallRequest(0, 3, Probe::kKeep).Nested().U32(1).Ref(3),
                EmptyResult(0).U32(0));
  EXPECT_EQ(shared->GetKept(), shared) << "the object itself, not a proxy of the client's id 3";
  shared->Keep(nullptr);
}

TEST(ServerWire, ClosesAChannelThatSendsNoRequest) {
  const auto server = StartServer();
  // Replies that answer nothing, unknown kinds and messages too short for a header get no error
  // reply, since there is no request to answer. The channel is closed instead.
  for (const Binary& message :
       {Wire(kReply, 0).bytes(), Wire(kErrorReply, 0).bytes(), Wire(Kind{7}, 0).bytes(),
        Wire(Kind{0xFFFFFFFF}, 0).bytes(), Wire().U32(0).bytes(), Hex("01020304"), Binary()}) {
    EXPECT_TRUE(RawPeer::Connect().IsClosedAfter(message)) << ToHex(message);
  }
  for (const std::uint32_t version : {0, 3}) {
    EXPECT_TRUE(RawPeer::Connect(version).IsClosedAfter(CreateRequest().bytes()));
  }
  // Version 1 has no request for weak references. The header can be read, though, so the client
  // gets an error reply and its channel stays open.
  EXPECT_ANSWER(RawPeer::Connect(1, memory::PortName(L"s", L"old")),
                Wire().U32(kEnglish).U32(kSetWeak).Ref(3).Byte(0),
                Wire().U32(kEnglish).U32(kErrorReply).Failure(0xE7210004).U32(0));
}

TEST(ServerWire, GivesReferencesBackWithItsNextReply) {
  const auto server = StartServer();
  const RawPeer client = RawPeer::Connect();
  const auto shared = Object::CreateObject<Probe>(Probe::kSharedClassId);
  client.Exchange(Wire(kCreate, 0).Str(Probe::kSharedClassId).Str(Probe::kId).bytes());
  const Wire keep = CallRequest(0, 3, Probe::kKeep).Nested().U32(1).Ref(2);
  const Wire nothing = CallRequest(0, 3, Probe::kNothing).Nested().U32(0);

  for (int i = 0; i < 2; ++i) EXPECT_ANSWER(client, keep, EmptyResult(0).U32(0));
  // Drops the server's proxy outside any request, so the two references counted so far have to
  // wait for a reply that can carry them.
  shared->Keep(nullptr);
  EXPECT_ANSWER(client, keep, EmptyResult(0).U32(0)) << "the new proxy takes the count over";
  shared->Keep(nullptr);
  // Two references from the loop and one from the later call make three, returned in a single
  // entry.
  EXPECT_ANSWER(client, nothing, EmptyResult(0).U32(1).Ref(2).U32(3));
  EXPECT_ANSWER(client, nothing, EmptyResult(0).U32(0));

  // The proxy made for a failed call dies with it, so its reference goes back in the error reply
  // itself.
  EXPECT_ANSWER(client, CallRequest(0, 3, Probe::kFail).Nested(Wire().Failure(5)).U32(1).Ref(2),
                Wire(kErrorReply, 0).Failure(5).U32(1).Ref(2).U32(1));
}

TEST(ServerWire, GivesAClientThatComesBackNothingOfItsLastConnection) {
  const auto server = StartServer();
  const auto shared = Object::CreateObject<Probe>(Probe::kSharedClassId);
  const Wire create = Wire(kCreate, 0).Str(Probe::kSharedClassId).Str(Probe::kId);
  const int open_channels = memory::CountOpenChannels();
  {
    const RawPeer first = RawPeer::Connect();
    EXPECT_ANSWER(first, create, Wire(kReply, 0).U64(3).U32(0));
    EXPECT_ANSWER(first, CallRequest(2, 3, Probe::kKeep).Nested().U32(1).Ref(2),
                  EmptyResult(2).U32(0));
  }
  // The server notices the end of the first connection on its own threads, so the second must not
  // start before it has.
  ASSERT_TRUE(Eventually([&] { return memory::CountOpenChannels() == open_channels; }));

  // The server keeps its proxy of the first connection's object, and uses it for the second one.
  FacePtr<Probe> left_behind = shared->GetKept();
  // Runs while the second client's request is being served, when a channel to that client is at
  // hand. The old proxy must fail and not call the new client's object with the same id.
  shared->Keep(Make<Hook>([&] {
    EXPECT_EQ(TextCodeOf([&] { left_behind->Nothing(); }), L"conn-closed");
    left_behind = nullptr;
  }));
  const RawPeer second = RawPeer::Connect();
  // Numbering starts again at 3, which is why ids from two connections could be confused.
  EXPECT_ANSWER(second, create, Wire(kReply, 0).U64(3).U32(0));
  EXPECT_ANSWER(second, CallRequest(2, 3, Probe::kGetKept).Nested().U32(0),
                Wire(kReply, 2).Nested().U32(1).Ref(5).U32(0));
  // The reply gives nothing back, although the hook dropped a proxy: that reference belonged to
  // the first connection.
  EXPECT_ANSWER(second, CallRequest(4, 5, Probe::kNothing).Nested().U32(0), EmptyResult(4).U32(0));
  EXPECT_FALSE(left_behind);
  shared->Keep(nullptr);
}

/// The real client against a server that follows a script.
class ClientWire : public testing::Test {
 protected:
  // One exchange as the server sees it. The answer may be a request itself, and the next expected
  // message is then the client's reply to it.
  struct Step {
    Wire expected;
    Wire answer;
  };

  void Play(const std::vector<Step>& script, const std::function<void()>& client,
            std::uint32_t version = 2) {
    PlayInTurn({script}, client, version);
  }

  /// One connection after the other. The server closes each but the last after its script.
  void PlayInTurn(const std::vector<std::vector<Step>>& scripts,
                  const std::function<void()>& client, std::uint32_t version = 2) {
    // The expected requests carry this language, so the calling thread has to use it too.
    SetLanguage(kEnglish);
    // Created before the server thread starts, so the port exists when the client connects.
    const auto port = Object::CreateObject<ServerPort>(memory::PortName());
    const Mt::ScopedThread server = RunOnThread([&] {
      for (const std::vector<Step>& script : scripts) {
        SCOPED_TRACE(&script - scripts.data());
        const RawPeer peer = RawPeer::Accept(port, version);
        for (const Step& step : script) {
          // On a mismatch this returns from the lambda, which closes the channel, so the client
          // fails and does not wait for an answer forever.
          ASSERT_EQ(peer.Receive(), ToHex(step.expected)) << "step " << &step - script.data();
          peer.channel->Send(step.answer.bytes());
        }
        if (&script == &scripts.back()) {
          // Succeeds when the client closes the connection without sending anything beyond the
          // script.
          EXPECT_EQ(TextCodeOf([&] { peer.Receive(); }), L"closed");
        }
      }
    });
    {
      // Holds the connection open during client() and closes it at the end of the block. Joining
      // inside the block would wait for a server thread that is itself waiting for this end.
      const auto side = ConnectSide(nullptr, version);
      client();
    }
    server->Join();
  }

  const Step create_ = {CreateRequest(), Wire(kReply, 0).U64(3).U32(0)};
};

TEST_F(ClientWire, SendsEveryKindAndReadsEveryLayout) {
  for (const Layout in : {kNative, kSwapped, kPacked}) {
    SCOPED_TRACE(in);
    // The release gives back three references to id 3: one from the create, one from the
    // callback's argument and one from the result of GetKept. They were collected by a single
    // proxy.
    const std::vector<Step> script = {
        {CreateRequest(), Wire(kReply, 0, in).U64(3).U32(0)},
        {Wire(kAcquire, 2).Ref(3, L"IID_X"), Wire(kReply, 2, in).Byte(0).U32(0)},
        {CallRequest(4, 3, Probe::kBounce).Nested(Wire().U32(9)).U32(1).Ref(2),
         CallRequest(1, 2, Probe::kKeep, in).Nested().U32(1).Ref(3)},
        {EmptyResult(1).U32(0),
         Wire(kReply, 4, in).Nested(Wire(in).U32(8)).U32(0).U32(1).Ref(2).U32(1)},
        {CallRequest(6, 3, Probe::kGetKept).Nested().U32(0),
         Wire(kReply, 6, in).Nested().U32(1).Ref(3).U32(0)},
        {Wire(kSetWeak, 8).Ref(3).Byte(0), Wire(kReply, 8, in).Byte(1).U32(0)},
        {Wire(kSetWeak, 10).Ref(3).Byte(1), Wire(kReply, 10, in).Byte(0).U32(0)},
        {Wire(kRelease, 12).Ref(3).U32(3), Wire(kReply, 12, in).U32(0)},
    };
    Play(script, [] {
      FacePtr<Probe> probe = RemoteProbe();
      EXPECT_FALSE(probe->QueryInterface(L"IID_X"));
      EXPECT_EQ(probe->Bounce(Make<ProbeImpl>(), 9), 8U);
      // The reply to Bounce gave back the reference to the local object, so nothing holds it any
      // more.
      EXPECT_EQ(LiveProbes(), 0U);
      EXPECT_EQ(probe->GetKept(), probe);
      const WeakPtr<Probe> weak(probe);
      probe = nullptr;
      EXPECT_FALSE(weak.Lock());
      // The script has no message for this second attempt: once the peer has said that the object
      // is gone, the client does not ask again.
      EXPECT_FALSE(weak.Lock());
    });
  }
}

TEST_F(ClientWire, SpeaksVersionOneWithoutCallIdsOrWeakReferences) {
  const auto header = [](Kind kind) { return Wire().U32(kEnglish).U32(kind); };
  const std::vector<Step> script = {
      {header(kCreate).Str(Probe::kClassId).Str(Probe::kId), header(kReply).U64(3).U32(0)},
      {header(kRelease).Ref(3).U32(1), header(kReply).U32(0)},
  };
  const auto client = [] {
    const WeakPtr<Probe> weak(RemoteProbe());
    // Without weak references in the protocol, the proxy was released as soon as its last strong
    // user went, so there is nothing left to lock.
    EXPECT_FALSE(weak.Lock());
  };
  Play(script, client, 1);
}

TEST_F(ClientWire, RefusesRepliesThatDoNotFit) {
  // The call ids run on from 0 to 8, so a reply that is refused costs its call but not the
  // connection. The cases are a wrong call id, two unknown kinds, and counts larger than the
  // message.
  const std::vector<Step> script = {
      {CreateRequest(0), Wire(kReply, 2).U64(3).U32(0)},
      {CreateRequest(2), Wire(Kind{7}, 2)},
      {CreateRequest(4), Wire(Kind{0xFFFFFFFF}, 4)},
      {CreateRequest(6), Wire(kReply, 6).U64(3).U32(0xFFFFFFFF)},
      {CreateRequest(8), Wire(kErrorReply, 8).U32(0xFFFFFFFF)},
  };
  Play(script, [&] {
    for (std::size_t i = 0; i < script.size(); ++i) {
      EXPECT_EQ(CodeOf([] { RemoteProbe(); }), ErrorCode::kMalformed) << i;
    }
  });
}

TEST_F(ClientWire, TakesBackTheReferencesOfAFailedCallExactlyOnce) {
  const auto keep = [](std::uint32_t call_id) {
    return CallRequest(call_id, 3, Probe::kKeep).Nested().U32(1).Ref(2);
  };
  // The first call leaves one reference with the server. The next two fail, one with the reference
  // given back in its reply and one without, and both must leave the count at 1. The reply to the
  // release returns that last one.
  const std::vector<Step> script = {
      create_,
      {keep(2), EmptyResult(2).U32(0)},
      {keep(4), Wire(kErrorReply, 4).Failure(5).U32(1).Ref(2).U32(1)},
      {keep(6), Wire(kErrorReply, 6).Failure(5).U32(0)},
      {Wire(kRelease, 8).Ref(3).U32(1), Wire(kReply, 8).U32(1).Ref(2).U32(1)},
  };
  Play(script, [] {
    FacePtr<Probe> probe = RemoteProbe();
    FacePtr<Probe> local = Make<ProbeImpl>();
    probe->Keep(local);
    for (int i = 0; i < 2; ++i) EXPECT_EQ(CodeOf([&] { probe->Keep(local); }), 5U);
    local = nullptr;
    // Still alive through the reference from the first call. Taking one back twice would give 0
    // here, and not at all would leave the object alive at the end.
    EXPECT_EQ(LiveProbes(), 1U);
    probe = nullptr;
    EXPECT_EQ(LiveProbes(), 0U);
  });
}

TEST_F(ClientWire, SendsNothingMeantForAServerThatHasGoneToTheOneAfterIt) {
  // Both servers use id 3, and the second script has room for one call and one release. A message
  // sent on behalf of the older proxy would break the comparison.
  const std::vector<Step> second_server = {
      create_,
      {CallRequest(2, 3, Probe::kNothing).Nested().U32(0), EmptyResult(2).U32(0)},
      {Wire(kRelease, 4).Ref(3).U32(1), Wire(kReply, 4).U32(0)},
  };
  PlayInTurn({{create_}, second_server}, [] {
    FacePtr<Probe> before = RemoteProbe();
    // This call finds the closed channel and fails. The next create then opens a new connection,
    // whose call ids start at 0 again.
    EXPECT_EQ(TextCodeOf([&] { before->Nothing(); }), L"closed");
    FacePtr<Probe> after = RemoteProbe();
    EXPECT_NE(after, before);
    EXPECT_EQ(TextCodeOf([&] { before->Nothing(); }), L"conn-closed");
    after->Nothing();
    // Must be silent, since a release of id 3 would now hit the object of the newer proxy.
    before = nullptr;
    after = nullptr;
  });
}

TEST_F(ClientWire, StrengthensAReferenceThatAWeakeningHasOvertaken) {
  SetLanguage(kEnglish);
  const auto port = Object::CreateObject<ServerPort>(memory::PortName());
  const Signal second_is_on_its_way;
  const Mt::ScopedThread server = RunOnThread([&] {
    const RawPeer first = RawPeer::Accept(port);
    first.Receive();
    first.channel->Send(create_.answer.bytes());
    // Two requests are under way at once, so the second thread brings its own channel. Its create
    // is held back unanswered.
    const RawPeer second = RawPeer::Accept(port);
    second.Receive();
    second_is_on_its_way.Set();

    EXPECT_EQ(first.Receive(), ToHex(Wire(kSetWeak, 4).Ref(3).Byte(0)));
    // The answer says that the object lives on. The client then drops its weak reference and
    // releases the one count it knows of.
    EXPECT_ANSWER(first, Wire(kReply, 4).Byte(1).U32(0), Wire(kRelease, 6).Ref(3).U32(1));
    first.channel->Send(Wire(kReply, 6).U32(0).bytes());
    // The create reply arrives after the weakening that was sent later. The client cannot take
    // this reference to be strong, so it asks for that explicitly before using it.
    EXPECT_ANSWER(second, Wire(kReply, 2).U64(3).U32(0), Wire(kSetWeak, 8).Ref(3).Byte(1));
    EXPECT_ANSWER(second, Wire(kReply, 8).Byte(1).U32(0), Wire(kRelease, 10).Ref(3).U32(1));
  });

  FacePtr<Probe> probe = RemoteProbe();
  const Mt::ScopedThread other = RunOnThread([] {
    // The language is set for each thread, and the messages of this one are compared as well.
    SetLanguage(kEnglish);
    RemoteProbe();
  });
  ASSERT_TRUE(second_is_on_its_way.Wait());
  {
    const WeakPtr<Probe> weak(probe);
    // Sends the weakening and not a release, because weak still refers to the proxy. The release
    // follows at the end of the block.
    probe = nullptr;
  }
  server->Join();
  other->Join();
}

TEST_F(ClientWire, GivesBackResultsForWhichItHasNoProxy) {
  // No proxy can be made for IID_X, so the call fails. Both results were already counted by the
  // server, however, and each must be released, including id 7, whose interface is known.
  const std::vector<Step> script = {
      create_,
      {CallRequest(2, 3, Probe::kGetKept).Nested().U32(0),
       Wire(kReply, 2).Nested().U32(2).Ref(5, L"IID_X").Ref(7).U32(0)},
      {Wire(kRelease, 4).Ref(5, L"IID_X").U32(1), Wire(kReply, 4).U32(0)},
      {Wire(kRelease, 6).Ref(7).U32(1), Wire(kReply, 6).U32(0)},
      {Wire(kRelease, 8).Ref(3).U32(1), Wire(kReply, 8).U32(0)},
  };
  Play(script, [] { EXPECT_EQ(CodeOf([] { RemoteProbe()->GetKept(); }), ErrorCode::kNotFound); });
}

}  // namespace
}  // namespace test
