/*
 * Drives object creation through textual client names, from names that end in this process to
 * broken ones whose error text is compared, and then the factory that connects a client to a port.
 * Servers and clients are threads of one process, so a cast tells a real object from a proxy and a
 * thread id tells where an object was made. A name goes as text into Object::CreateObject or
 * ConnectSide, and what comes back is either the object or an error whose text is checked. Servers
 * and sides that must outlast a single call are held in local variables.
 */
#include <windows.h>

#include "support/scenario.h"
#include "zv/runtime/factory.h"

namespace test {
namespace {

/// Shadows the transport of that name, and tells what it was asked for.
struct PipeFactory : Faces<Object::DynamicFactory> {
  void CreateAndQuery(const wchar_t* class_name, const wchar_t* interface_id,
                      FacePtr<BaseFace>& /*result*/) override {
    // The request comes back as error text, so a test can read which name was passed on to the
    // transport without opening a pipe.
    throw Error::WithInternalLayer("%s %s", "test", class_name, interface_id);
  }
  void ListHeads(std::set<BaseString>& heads) override { heads.emplace(L"Win32::PROTOCOL_NPIPE"); }
};

const Object::FactoryRegistration::Node kPipes(Object::MakeFactory<PipeFactory>(), "test");

// The steps go in behind the protocol as they are, separator included: L"|2" gives
// Object::Remote::CLIENT|(Object::Remote::PROTOCOL_BACK|2)CID_Test::Probe.
BaseString BackName(const BaseString& steps) {
  return BaseString(L"Object::Remote::CLIENT|(Object::Remote::PROTOCOL_BACK") + steps +
         L")CID_Test::Probe";
}

TEST(ClientName, CreatesLocallyWhereItLeadsNowhereElse) {
  for (const BaseString& name : {BaseString(L"Object::Remote::CLIENT|()CID_Test::Probe"),
                                 BackName(L""), BackName(L"|2"), BackName(L"|all")}) {
    // A proxy is no ProbeImpl, so the cast succeeds only for an object made in this process.
    EXPECT_TRUE(dynamic_cast<ProbeImpl*>(Object::CreateObject<Probe>(name).get())) << name;
  }
}

TEST(ClientName, ReportsWhatIsWrongWithIt) {
  // A step count has to begin with a digit, so a sign or a blank is refused, and the error quotes
  // the parameter unchanged. In the last case the local protocol hands on its parameter whole,
  // inner bar included, under the name of the pipe transport.
  const std::pair<BaseString, const wchar_t*> cases[] = {
      {L"Object::Remote::CLIENT|(portCID_Test::Probe", L"class-not-found()"},
      {L"Object::Remote::CLIENT|CID_Test::Probe", L"class-not-found()"},
      {L"Object::Remote::CLIENT|(No::PROTOCOL|x)CID_Test::Probe",
       L"class-not-found(No::PROTOCOL|x)"},
      {ClientName(memory::PortName(), Probe::kClassId), L"no-server"},
      {BackName(L"|far"), L"bad-backsvr-param(far)"},
      {BackName(L"|-1"), L"bad-backsvr-param(-1)"},
      {BackName(L"| 2"), L"bad-backsvr-param( 2)"},
      {BackName(L"|+2"), L"bad-backsvr-param(+2)"},
      {ClientName(L"Object::Remote::PROTOCOL_LOCAL|ui$a|b", Probe::kClassId),
       L"Win32::PROTOCOL_NPIPE|ui$a|b IID_Object::Remote::ClientPort"},
  };
  for (const auto& wrong : cases) {
    EXPECT_EQ(TextCodeOf([&] { Object::CreateObject<Probe>(wrong.first); }), wrong.second);
  }
}

TEST(ClientName, GoesBackAlongTheChainOfCalls) {
  // This thread calls the middle, which calls the end, which creates the object.
  struct Middle : ProbeImpl {
    FacePtr<Probe> Create(const BaseString& name) override {
      return RemoteProbe(Probe::kClassId, memory::PortName(L"end"))->Create(name);
    }
  };
  const auto middle_server = StartServer();
  const auto end_server = StartServer(nullptr, memory::PortName(L"end"));
  const auto to_end = ConnectSide(nullptr, kProtocolVersion, ClientName(memory::PortName(L"end")));
  const FacePtr<Probe> middle = ThroughServer(Make<Middle>());
  const auto home_of = [&](const wchar_t* steps) {
    return middle->Create(BackName(steps))->Ask(Fact::kThreadId);
  };

  const std::uint32_t middle_thread = middle->Ask(Fact::kThreadId);
  // The chain is this thread, the middle, the end. One step back from the end is the middle, which
  // is also the default for no number; digits are read as far as they go, so 1st counts as 1.
  for (const wchar_t* steps : {L"", L"|", L"|1", L"|1st"}) {
    EXPECT_EQ(home_of(steps), middle_thread) << ToUtf8(steps);
  }
  // Two steps reach this thread, where the chain begins. Larger counts stop here as well instead
  // of failing, and the word is accepted in either case.
  for (const wchar_t* steps : {L"|2", L"|3", L"|4294967295", L"|all", L"|ALL"}) {
    EXPECT_EQ(home_of(steps), GetCurrentThreadId()) << ToUtf8(steps);
  }
  EXPECT_NE(home_of(L"|0"), middle_thread);
  EXPECT_NE(home_of(L"|0"), GetCurrentThreadId());
  // The objects made by home_of died with its temporaries, so the middle is the one left.
  EXPECT_EQ(LiveProbes(), 1U);
}

TEST(ClientFactory, SharesOneSideForEachPort) {
  FacePtr<BaseFace> sides[8];
  // The threads race to connect, but each writes a slot of its own, so the array needs no lock.
  RunOnThreads(8, [&](int index) { sides[index] = ConnectSide(); });
  for (const FacePtr<BaseFace>& side : sides) EXPECT_EQ(side, sides[0]);
  // No server is started in this test: a side can exist before anything listens on its port.
  EXPECT_NE(ConnectSide(nullptr, 2, ClientName(memory::PortName(L"other"))), sides[0]);
}

TEST(ClientFactory, RefusesUnknownVersionsAndNamesThatAreNoPort) {
  EXPECT_EQ(TextCodeOf([] { ConnectSide(nullptr, 0); }), L"bad-rem-proto-req(0)");
  EXPECT_EQ(TextCodeOf([] { ConnectSide(nullptr, 3); }), L"bad-rem-proto-req(3)");
  for (const BaseString& name :
       {ClientName(memory::PortName(), L"CID_X"), ClientName(L""), ClientName(kBackProtocol)}) {
    // The error quotes the entire name, so a caller can see which part of it did not belong there.
    EXPECT_EQ(TextCodeOf([&] { ConnectSide(nullptr, 2, name); }),
              BaseString(L"bad-crclnt-clsid(") + name + L")");
  }
}

TEST(ClientFactory, ListsItsClassAndHeadsAsTheServerFactoryDoes) {
  const auto describe = [](const wchar_t* class_id) {
    const auto factory = Object::CreateObject<Object::StaticFactory>(class_id);
    std::vector<Object::ClassEntry> classes;
    factory->ListClasses(classes);
    std::vector<BaseString> texts = classes.at(0).interface_ids;
    std::set<BaseString> heads;
    Query<Object::DynamicFactory>(factory)->ListHeads(heads);
    // The set yields its heads in sorted order, which is why the expected lists can fix their
    // sequence behind the interface ids.
    texts.insert(texts.end(), heads.begin(), heads.end());
    return texts;
  };
  EXPECT_EQ(
      describe(L"CID_Object::Remote::ClientFactory"),
      (std::vector<BaseString>{L"IID_Object::Remote::ClientFactory", L"IID_BaseFace",
                               L"Object::Remote::CLIENT", L"Object::Remote::PROTOCOL_LOCAL"}));
  EXPECT_EQ(describe(L"CID_Object::Remote::ServerFactory"),
            (std::vector<BaseString>{L"IID_Object::Remote::ServerFactory", L"IID_BaseFace",
                                     L"Object::Remote::SERVER"}));
}

}  // namespace
}  // namespace test
