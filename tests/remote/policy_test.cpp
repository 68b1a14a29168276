/*
 * Checks which questions an access policy is asked during remote work and what a refusal leaves
 * behind. The policy here turns each question into a line of text, records it, and refuses it if
 * the line begins with a given prefix. Given to a server, it judges the clients' requests; given
 * to a client's side, it judges the server's callbacks. Tests either compare the recorded lines or
 * switch the prefix between two steps, so the order of the requests matters throughout.
 */
#include <string>
#include <utility>

#include "support/wire.h"

namespace test {
namespace {

/// Refuses the questions that begin with `refused`, and remembers all of them.
class Policy : public Faces<AccessPolicy> {
 public:
  // No question begins with a dash, so the default refuses nothing. An empty prefix would match
  // everything.
  explicit Policy(std::string refused = "-") : refused_(std::move(refused)) {}

  bool AllowConnect(const BaseString& key) override { return Allow(L"connect", key); }
  bool AllowCreate(const BaseString& key, const BaseString& class_id) override {
    return Allow(BaseString(L"create ") + class_id, key);
  }
  bool AllowUse(const BaseString& key, const FacePtr<BaseFace>& object,
                const BaseString& interface_id) override {
    // A policy is shown the real object and not a proxy, because the question is put on the side
    // that owns it.
    EXPECT_TRUE(dynamic_cast<ProbeImpl*>(object.get()));
    return Allow(BaseString(L"use ") + interface_id, key);
  }
  bool AllowCall(const BaseString& key, const FacePtr<BaseFace>& object,
                 const BaseString& interface_id, std::uint32_t method) override {
    EXPECT_TRUE(dynamic_cast<ProbeImpl*>(object.get()));
    return Allow(BaseString::FromFormat(L"call %s %u", interface_id, method), key);
  }

  // Returns a copy made under the lock, since the threads that serve requests may append at the
  // same time.
  std::vector<std::string> questions() {
    const std::lock_guard lock(mutex_);
    return questions_;
  }
  void Refuse(std::string refused) {
    const std::lock_guard lock(mutex_);
    refused_ = std::move(refused);
  }

 private:
  bool Allow(const BaseString& question, const BaseString& key) {
    const std::lock_guard lock(mutex_);
    // A question is recorded before it is judged, so refused ones appear in the list too. With the
    // prefix "use IID_Test", the line "use IID_Test::Probe Object::Remote::CLIENT|ann" is refused
    // and "use IID_BaseFace ..." is not.
    return !questions_.emplace_back(ToUtf8(question + L" " + key)).starts_with(refused_);
  }

  CriticalSection mutex_;  // Guards everything below.
  std::string refused_;
  std::vector<std::string> questions_;
};

const BaseString kAnnsPort = memory::PortName(L"s", L"ann");

void UseEverything() {
  const FacePtr<Probe> probe = RemoteProbe(Probe::kClassId, kAnnsPort);
  // A second thread of the same client. The expected list has a single connect line, so joining an
  // existing connection raises no new question.
  RunOnThreads(1, [&](int) { RemoteProbe(Probe::kSharedClassId, kAnnsPort); });
  Query<BaseFace>(probe);
  probe->Keep(Make<ProbeImpl>());
}

TEST(AccessPolicy, IsAskedAtEveryStep) {
  const auto policy = Make<Policy>();
  const auto server = StartServer(policy);
  UseEverything();
  // Creating an object takes two questions, one for the class and one for the interface on the
  // finished object. Dropping the shared probe again adds no line.
  const std::vector<std::string> expected = {
      "connect Object::Remote::CLIENT|ann",
      "create CID_Test::Probe Object::Remote::CLIENT|ann",
      "use IID_Test::Probe Object::Remote::CLIENT|ann",
      "create CID_Test::SharedProbe Object::Remote::CLIENT|ann",
      "use IID_Test::Probe Object::Remote::CLIENT|ann",
      "use IID_BaseFace Object::Remote::CLIENT|ann",
      "call IID_Test::Probe 5 Object::Remote::CLIENT|ann",
  };
  EXPECT_EQ(policy->questions(), expected);
}

TEST(AccessPolicy, RefusesWithoutLeavingAnythingBehind) {
  for (const char* refused : {"create", "use IID_Test", "use IID_BaseFace", "call"}) {
    const auto server = StartServer(Make<Policy>(refused));
    // Holds the connection open, because its end would release the objects and hide a leftover.
    // The count below must be zero while the client is still connected.
    const auto side = ConnectSide(nullptr, kProtocolVersion, ClientName(kAnnsPort));
    const std::vector<Error::Layer> expected = {{0xE7210006, {}, {}}};
    EXPECT_EQ(ErrorOf(UseEverything).layers(), expected) << refused;
    EXPECT_EQ(LiveProbes(), 0U) << refused;
  }
}

TEST(AccessPolicy, TurnsOneClientAwayAndServesTheNext) {
  // The prefix includes the client's key, so the default client used below is not affected.
  const auto server = StartServer(Make<Policy>("connect Object::Remote::CLIENT|ann"));
  EXPECT_EQ(TextCodeOf(UseEverything), L"closed");
  RemoteProbe()->Nothing();
}

TEST(AccessPolicy, CannotBeBypassedByAWeakEntryOrAnEmptyInterfaceId) {
  const auto policy = Make<Policy>();
  const auto server = StartServer(policy);
  // Keeps the shared object alive once the client's entry for it has become weak.
  const auto owner = Object::CreateObject<Probe>(Probe::kSharedClassId);
  const RawPeer client = RawPeer::Connect();
  client.Exchange(Wire(kCreate, 0).Str(Probe::kSharedClassId).Str(BaseFace::kId).bytes());
  client.Exchange(Wire(kSetWeak, 0).Ref(3, BaseFace::kId).Byte(0).bytes());
  const Wire refusal = Wire(kErrorReply, 0).Failure(0xE7210006).U32(0);
  const auto call = [](const wchar_t* id) {
    return Wire(kCall, 0).Ref(3, id).U32(0).Nested().U32(0);
  };

  policy->Refuse("use IID_BaseFace");
  // The refusal in force names IID_BaseFace, so an empty id has to reach the policy under that
  // name and not as an empty text.
  EXPECT_ANSWER(client, Wire(kAcquire, 0).Ref(3, L""), refusal);
  policy->Refuse("use IID_Test::Probe");
  EXPECT_ANSWER(client, Wire(kAcquire, 0).Ref(3), refusal);

  policy->Refuse("call IID_Test::Probe");
  EXPECT_ANSWER(client, Wire(kAcquire, 0).Ref(3), Wire(kReply, 0).Byte(1).U32(0));
  EXPECT_ANSWER(client, call(Probe::kId), refusal);
  // With the BaseFace entry released, Probe is the interface still held, and a call with an empty
  // id must be judged as a call on Probe.
  client.Exchange(Wire(kRelease, 0).Ref(3, BaseFace::kId).U32(1).bytes());
  EXPECT_ANSWER(client, call(L""), refusal);
}

TEST(AccessPolicy, BelongsToItsOwnServer) {
  const auto open = StartServer();
  const auto strict = StartServer(Make<Policy>("create"), memory::PortName(L"strict"));
  const FacePtr<Probe> probe = RemoteProbe();
  EXPECT_EQ(CodeOf([] { RemoteProbe(Probe::kClassId, memory::PortName(L"strict")); }),
            ErrorCode::kAccessRefused);
}

TEST(AccessPolicy, JudgesAServersCallbacks) {
  const auto server = StartServer();
  const auto policy = Make<Policy>("call");
  const auto side = ConnectSide(policy);
  // The server calls the passed object back, this side refuses, and the refusal travels through
  // the server's own call to the original caller.
  EXPECT_EQ(CodeOf([] { RemoteProbe()->Bounce(Make<ProbeImpl>(), 1); }), ErrorCode::kAccessRefused);
  EXPECT_EQ(policy->questions().at(0), "call IID_Test::Probe 4 Object::Remote::SERVER|s|");

  const FacePtr<Probe> server_probe = RemoteProbe();
  policy->Refuse("create");
  EXPECT_EQ(CodeOf([&] { server_probe->Create(ClientName(kBackProtocol, Probe::kClassId)); }),
            ErrorCode::kAccessRefused);
  EXPECT_EQ(policy->questions().back(), "create CID_Test::Probe Object::Remote::SERVER|s|");
  EXPECT_EQ(LiveProbes(), 1U);

  // A side keeps the policy it was made with. Asking again with the same policy yields the same
  // side, while another policy or none is an error, so a caller cannot end up under rules it did
  // not choose.
  EXPECT_EQ(ConnectSide(policy), side);
  const BaseString exists = BaseString(L"clnt-exists(") + ClientName(memory::PortName()) + L")";
  EXPECT_EQ(TextCodeOf([] { ConnectSide(Make<Policy>()); }), exists);
  EXPECT_EQ(TextCodeOf([] { ConnectSide(nullptr); }), exists);
}

}  // namespace
}  // namespace test
