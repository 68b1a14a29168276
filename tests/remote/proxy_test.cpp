/*
 * Tests proxies, stubs and the byte layout of values without a server or a connection. A fake
 * target takes the place of the peer: it records the interfaces it is asked for and denies them,
 * and it throws when asked to change strength. The marshalling half writes a value, compares the
 * bytes with literal hex and reads the value back from them.
 */
#include <optional>
#include <vector>

#include "support/wire.h"
#include "zv/remote/marshal.h"
#include "zv/remote/proxy_stub.h"
#include "zv/runtime/weak_ptr.h"

namespace test {
namespace {

struct FakeTarget : Faces<Proxy::Target> {
  explicit FakeTarget(Address address) : address(address) {}

  FacePtr<BaseFace> Acquire(const BaseString& interface_id) override {
    // The recorded list shows which queries a proxy passed on and, by what is absent, which it
    // answered alone.
    acquired.push_back(interface_id);
    return nullptr;
  }
  void Call(std::uint32_t, const CallWriteArchive&, CallReadArchive&) override {}
  bool SetWeak(bool /*weak*/) override { throw Error::WithLayer(ErrorCode::kMalformed); }
  Address GetTarget() override { return address; }

  const Address address;
  std::vector<BaseString> acquired;
};

FacePtr<Proxy> MakeProxy(const FacePtr<FakeTarget>& target) {
  auto proxy = Object::CreateObject<Proxy>(L"Object::Remote::PROXY|IID_BaseFace");
  proxy->Bind(target, nullptr);
  return proxy;
}

TEST(Proxy, TakesItsIdentityFromItsConnectionAndObjectId) {
  const auto identity = [](std::uint32_t connection, std::uint64_t id) {
    const auto target = Make<FakeTarget>(Proxy::Target::Address{connection, id});
    // The proxy dies at the end of this statement, so its identity is used as a plain number from
    // here on.
    return reinterpret_cast<std::uint64_t>(IdentityOf(MakeProxy(target)));
  };
  // The upper half is the connection number with its bits reversed: 1 becomes 0x80000000, and
  // 0x80000006 becomes 0x60000001. The lower half is the object id with its lowest bit set, so 6
  // becomes 7. An odd value cannot equal the address of an aligned local object.
  EXPECT_EQ(identity(1, 6), 0x8000000000000007U);
  EXPECT_EQ(identity(0x80000006, 3), 0x6000000100000003U);
}

TEST(Proxy, AsksThePeerOnlyWhatItCannotAnswer) {
  const auto target = Make<FakeTarget>(Proxy::Target::Address{1, 3});
  FacePtr<Proxy> proxy = MakeProxy(target);
  EXPECT_EQ(Query<Proxy>(proxy), proxy);
  EXPECT_FALSE(proxy->QueryInterface(L""));
  EXPECT_FALSE(Query<BaseFace>(proxy));
  EXPECT_FALSE(Query<Probe>(proxy));
  // The query for Proxy itself and the one for an empty id never reached the target.
  EXPECT_EQ(target->acquired, (std::vector<BaseString>{BaseFace::kId, Probe::kId}));

  const WeakPtr<Proxy> weak(proxy);
  // Giving up the last strong reference and locking again both concern the reference's strength,
  // and the target throws whenever it is asked about that.
  proxy = nullptr;
  EXPECT_TRUE(weak.Lock()) << "a peer that cannot be asked is taken to have the object";
}

TEST(Proxy, AndStubThrowUntilTheyAreBound) {
  const auto proxy = Object::CreateObject<Probe>(L"Object::Remote::PROXY|IID_Test::Probe");
  EXPECT_EQ(TextCodeOf([&] { proxy->Nothing(); }), L"prx-unbound");

  const auto stub = Object::CreateObject<Stub>(L"Object::Remote::STUB|IID_Test::Probe");
  CallReadArchive in;
  CallWriteArchive out;
  EXPECT_EQ(TextCodeOf([&] { stub->Dispatch(Probe::kNothing, in, out); }), L"stb-unbound");
}

template <class T>
void ExpectToTravelAs(const T& value, const std::string& hex) {
  CallWriteArchive out;
  // After this byte a two-byte value needs one byte of padding, a four-byte value three and an
  // eight-byte value seven. The distance is counted from the end of the four-byte prefix.
  WriteValues(out, true, value);  // Behind a byte, to show the alignment.
  const Binary expected = Hex("1013485b 01" + hex);
  EXPECT_EQ(out.GetBinary(), expected);

  CallReadArchive in(expected);
  // Objects do not travel in the bytes. Their references go beside them and must be used up by
  // reading.
  in.references = out.references;
  in.ReadBool();
  EXPECT_TRUE(ReadValue<T>(in) == value) << hex;
  EXPECT_TRUE(in.IsEnd() && in.references.empty()) << hex;
}

TEST(Marshal, LaysOutEachType) {
  ExpectToTravelAs(std::uint16_t{0x0409}, "00 0904");
  ExpectToTravelAs(-2, "000000 feffffff");
  ExpectToTravelAs(reinterpret_cast<void*>(0x1234), "00000000000000 3412000000000000");
  // The leading byte is 1 for an absent value. An absent string is still followed by an empty one
  // as a placeholder, whereas an absent bool has none.
  ExpectToTravelAs(std::optional<BaseString>(), "01 0000 00000000");
  ExpectToTravelAs(std::optional<BaseString>(L""), "00 0000 00000000");
  ExpectToTravelAs(std::optional<bool>(), "01");
  ExpectToTravelAs(std::optional<bool>(true), "00 01");
  ExpectToTravelAs(std::vector<BaseString>{L"a", L""},
                   "000000 02000000 04000000 b0040000 61000000 00000000");
  ExpectToTravelAs(std::vector{Value(Make<Token>()), Value(5U), Value(Make<Token>())},
                   "000000 03000000 04000000 01000000 05000000 04000000");
}

TEST(Marshal, BelievesNoPlaceholderAndNoCount) {
  // Any nonzero byte means absent, here 2, and the huge length in the placeholder behind it must
  // be skipped without being acted on.
  CallReadArchive absent(Hex("1013485b 02000000 ffffff7f"));
  EXPECT_FALSE(ReadValue<std::optional<BaseString>>(absent));
  EXPECT_TRUE(absent.IsEnd());

  // The count exceeds what the remaining bytes could hold, so it has to fail as malformed input
  // and not as a huge allocation.
  CallReadArchive list(Hex("1013485b ffffffff 00000000"));
  EXPECT_EQ(CodeOf([&] { ReadValue<std::vector<BaseString>>(list); }), ErrorCode::kMalformed);
}

}  // namespace
}  // namespace test
