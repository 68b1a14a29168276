/*
 * Follows reference counts and object identity across a connection whose two ends are in one
 * process. Because of that, LiveProbes sees the objects of both sides, and a shared probe can be
 * reached directly as well as through its proxy. The tests pass objects back and forth, drop them
 * in a chosen order and check after each stage that nothing died early or stayed behind. Weak
 * references are followed into the peer, where a proxy without strong users must stop keeping its
 * object alive.
 */
#include <memory>

#include "support/scenario.h"
#include "zv/runtime/weak_ptr.h"

namespace test {
namespace {

class RemoteReference : public testing::Test {
 protected:
  // Declared before side_, so at the end of a test the side goes first and the server after it.
  FacePtr<BaseFace> server_ = StartServer();
  // Keeps the connection, whose end would release everything and so hide a lost count.
  FacePtr<BaseFace> side_ = ConnectSide();
};

TEST_F(RemoteReference, KeepsAnObjectsIdentity) {
  const FacePtr<Probe> probe = RemoteProbe(Probe::kSharedClassId);
  EXPECT_EQ(RemoteProbe(Probe::kSharedClassId), probe);
  EXPECT_FALSE(IsSameObject(RemoteProbe(), probe));

  const FacePtr<BaseFace> base = Query<BaseFace>(probe);
  // Two interfaces of one remote object are separate pointers, so identity has to be compared with
  // IsSameObject.
  EXPECT_NE(base.get(), probe.get());
  EXPECT_TRUE(IsSameObject(base, probe));
  EXPECT_EQ(Query<Probe>(base), probe);

  const FacePtr<Probe> local = Make<ProbeImpl>();
  // An object sent out and returned arrives as itself, without a proxy around it.
  EXPECT_EQ(probe->Echo(Value(local)).GetFace().get(), local.get());
  probe->Keep(probe);
  const auto shared = Object::CreateObject<Probe>(Probe::kSharedClassId);
  EXPECT_EQ(shared->GetKept(), shared);
  // The object was holding itself. Without this it would never die and would spoil the counts of
  // later tests.
  probe->Keep(nullptr);
}

TEST_F(RemoteReference, KeepsTheIdUntilTheLastInterfaceGoes) {
  FacePtr<Probe> probe = RemoteProbe(Probe::kSharedClassId);
  FacePtr<BaseFace> base = Query<BaseFace>(probe);
  probe = nullptr;
  // The remaining BaseFace reference alone must keep the identity, so a newly arrived Probe still
  // counts as the same object.
  EXPECT_TRUE(IsSameObject(RemoteProbe(Probe::kSharedClassId), base));
  EXPECT_EQ(LiveProbes(), 1U);
  base = nullptr;
  EXPECT_EQ(LiveProbes(), 0U);
}

TEST_F(RemoteReference, ReturnsAnObjectThatOnlyTheReplyHolds) {
  struct Mirror : ProbeImpl {
    std::uint32_t Bounce(const FacePtr<Probe>& other, std::uint32_t /*depth*/) override {
      const Value returned = other->Echo(Value(Make<ProbeImpl>()));
      // The cast holds only if the fresh object returns as itself. If it came back as a proxy, the
      // result would be 0.
      return dynamic_cast<ProbeImpl*>(returned.GetFace().get()) != nullptr;
    }
  };
  const FacePtr<Probe> mirror = Make<Mirror>();
  EXPECT_EQ(mirror->Bounce(RemoteProbe(), 0), 1U) << "from the accepting side";
  EXPECT_EQ(ThroughServer(mirror)->Bounce(Make<ProbeImpl>(), 0), 1U) << "from the connecting side";
  EXPECT_EQ(LiveProbes(), 1U);
}

TEST_F(RemoteReference, CountsStayExactThroughFailedCalls) {
  // Runs at the server, so that the client is the one that fails.
  struct Relay : ProbeImpl {
    void Keep(const FacePtr<Probe>& other) override { Exercise(other); }

    static void Exercise(const FacePtr<Probe>& peer) {
      const std::uint32_t before = LiveProbes();
      FacePtr<Probe> passed = Make<ProbeImpl>();
      const auto fail = [&] {
        EXPECT_EQ(CodeOf([&] { peer->Fail(Error::WithLayer(5), passed); }), 5U);
      };
      // Failed and successful calls alternate with the same object. If a failure gave back too
      // much, the object would die once passed is dropped; if it gave back too little, it would
      // outlive the final Keep(nullptr).
      fail();
      peer->Keep(passed);
      fail();
      fail();
      peer->Keep(passed);
      passed = nullptr;
      EXPECT_TRUE(dynamic_cast<ProbeImpl*>(peer->GetKept().get()));
      peer->Keep(nullptr);
      EXPECT_EQ(LiveProbes(), before);
    }
  };
  Relay::Exercise(RemoteProbe());
  // Swaps the roles: Exercise now runs in the server against an object that belongs to the client.
  ThroughServer(Make<Relay>())->Keep(Make<ProbeImpl>());
}

TEST_F(RemoteReference, PassesProxiesOnToAThirdParty) {
  const BaseString far_port = memory::PortName(L"far");
  const auto far_server = StartServer(nullptr, far_port);
  const FacePtr<Probe> keeper = RemoteProbe();
  FacePtr<Probe> distant = RemoteProbe(Probe::kClassId, far_port);
  EXPECT_FALSE(IsSameObject(keeper, distant)) << "the same id over another connection";

  // Each bounce passes the call to the other side with the depth reduced by one and adds one to
  // the result, so depth 3 yields 3.
  EXPECT_EQ(keeper->Bounce(distant, 3), 3U);
  EXPECT_TRUE(IsSameObject(keeper->Echo(Value(distant)).GetFace(), distant));
  keeper->Keep(distant);
  EXPECT_EQ(keeper->GetKept(), distant);
  // The keeper's reference is now the one that keeps the far object alive, which makes two live
  // probes.
  distant = nullptr;
  EXPECT_EQ(LiveProbes(), 2U);
  keeper->Keep(nullptr);
  EXPECT_EQ(LiveProbes(), 1U);
}

TEST_F(RemoteReference, CallsBackOnlyFromTheServingThread) {
  const FacePtr<Probe> probe = RemoteProbe(Probe::kSharedClassId);
  probe->Keep(Make<ProbeImpl>());
  // Fetches the server's proxy of the client's object directly, by way of the shared probe. This
  // thread is serving no request whose channel the proxy could use for the call.
  const FacePtr<Probe> callback = Object::CreateObject<Probe>(Probe::kSharedClassId)->GetKept();
  EXPECT_EQ(TextCodeOf([&] { callback->Nothing(); }), L"Cast<IID_Object::Remote::ClientPort>");
}

TEST_F(RemoteReference, IsWeakInThePeerToo) {
  auto owner = Object::CreateObject<Probe>(Probe::kSharedClassId);
  const WeakPtr<Probe> weak(RemoteProbe(Probe::kSharedClassId));

  FacePtr<Probe> locked = weak.Lock();
  ASSERT_TRUE(locked);
  // From here on the locked proxy alone holds the object, so locking must have made the reference
  // in the peer strong again.
  owner = nullptr;
  EXPECT_EQ(locked->Ask(Fact::kLiveProbes), 1U);

  // Taken while a strong reference exists. Copying and locking a weak one is then a local matter
  // and sends nothing.
  const int messages = memory::CountMessages();
  EXPECT_EQ(WeakPtr<Probe>(weak).Lock(), locked);
  EXPECT_EQ(memory::CountMessages(), messages) << "the peer hears only of the first and the last";

  locked = nullptr;
  EXPECT_EQ(LiveProbes(), 0U);
  EXPECT_FALSE(weak.Lock());
  EXPECT_EQ(RemoteProbe(Probe::kSharedClassId)->Ask(Fact::kLiveProbes), 1U);
  EXPECT_FALSE(weak.Lock()) << "a new object at the old address is another object";
}

TEST_F(RemoteReference, BecomesStrongWhenItArrivesAgain) {
  auto owner = Object::CreateObject<Probe>(Probe::kSharedClassId);
  const WeakPtr<Probe> weak(RemoteProbe(Probe::kSharedClassId));
  // The object arrives a second time, through another interface, while the proxy behind weak has
  // no strong user.
  FacePtr<BaseFace> base =
      Object::CreateObject<BaseFace>(ClientName(memory::PortName(), Probe::kSharedClassId));
  owner = nullptr;

  // The query must find the old proxy and make it strong, because owner is gone and base is about
  // to go.
  FacePtr<Probe> probe = Query<Probe>(base);
  EXPECT_EQ(probe, weak.Lock());
  base = nullptr;
  EXPECT_EQ(probe->Ask(Fact::kLiveProbes), 1U);
  probe = nullptr;
  EXPECT_EQ(LiveProbes(), 0U);
}

TEST_F(RemoteReference, SurvivesWhatTheDyingObjectDoesToIt) {
  struct LastWords : ProbeImpl {
    // The kept object belongs to the client, so the destructor calls back into the thread that is
    // waiting for its release.
    ~LastWords() { GetKept()->Nothing(); }
  };
  auto weak = std::make_unique<WeakPtr<Probe>>();
  FacePtr<Probe> probe = ThroughServer(Make<LastWords>());
  *weak = probe;
  probe->Keep(Make<Hook>([&] {
    EXPECT_FALSE(weak->Lock());
    // The outer thread is still inside probe = nullptr and waits here for this one. If Lock waited
    // for the weakening to finish, neither would go on.
    RunOnThreads(1, [&](int) {
      EXPECT_FALSE(weak->Lock()) << "while the thread that is weakening it waits for this one";
      weak = nullptr;
    });
  }));
  probe = nullptr;
  EXPECT_FALSE(weak);
  EXPECT_EQ(LiveProbes(), 0U);
}

TEST_F(RemoteReference, SurvivesEightThreadsThatShareEverything) {
  constexpr int kRounds = 150;
  {
    const auto owner = Object::CreateObject<Probe>(Probe::kSharedClassId);
    const FacePtr<Probe> callback = Make<ProbeImpl>();
    RunOnThreads(8, [&](int index) {
      // Each thread starts at its own index, so at any time they tend to be at different cases. As
      // 4 and 5 share no factor, twenty rounds combine every case with both classes.
      for (int round = index; round < kRounds + index; ++round) {
        FacePtr<Probe> probe = RemoteProbe(round % 5 ? Probe::kSharedClassId : Probe::kClassId);
        const WeakPtr<Probe> weak(probe);
        switch (round % 4) {
          case 0:
            ASSERT_EQ(probe->Bounce(callback, 3), 3U);
            break;
          case 1:
            ASSERT_EQ(probe->Echo(Value(callback)).GetFace().get(), callback.get());
            break;
          case 2:
            ASSERT_EQ(Query<Probe>(Query<BaseFace>(probe)), probe);
            break;
          default:
            ASSERT_EQ(CodeOf([&] { probe->Fail(Error::WithLayer(5), callback); }), 5U);
        }
        probe = nullptr;
        probe = weak.Lock();
        // Every fifth round uses an object of its own, which dies with its last strong reference.
        // In the others owner keeps the shared object, so the lock must succeed.
        ASSERT_EQ(static_cast<bool>(probe), round % 5 != 0);
        if (probe) probe->Nothing();
      }
    });
  }
  RemoteProbe();  // Collects what the server has left to give back.
  EXPECT_EQ(LiveProbes(), 0U);
}

}  // namespace
}  // namespace test
