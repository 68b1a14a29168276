// Each proxy is bound to its stub, and what passes between them is compared with the protocol.

#include <windows.h>

#include <string>

#include "support/test.h"
#include "zv/gui/client_info.h"
#include "zv/gui/common_dialogs.h"
#include "zv/gui/show_help.h"
#include "zv/remote/proxy_stub.h"

#undef GetUserName
#undef MessageBox

namespace test {
namespace {

using Object::Remote::Proxy;
using Object::Remote::Stub;

// Eight different bytes, so a handle that was cut short or put in the wrong order would show.
void* const kOwner = reinterpret_cast<void*>(0x1122334455667788);

// In the expected bytes, each of these one-letter strings stands for its 12 bytes.
constexpr std::string_view kLetters = "PQRST";

/// An archive's bytes from the hexadecimal digits that follow its tag.
Binary Archive(std::string_view fields) {
  // No fields means no bytes at all, not even the tag.
  std::string digits = fields.empty() ? "" : "1013485b";
  for (const char character : fields) {
    // P to T are no hexadecimal digits and cannot be mistaken for any. P becomes 04000000 b0040000
    // 50000000; everything else, spaces included, goes to `Hex` as it is.
    const bool is_letter = kLetters.find(character) != std::string_view::npos;
    digits += is_letter ? "04000000 b0040000" + ToHex(Binary(&character, 1)) + "000000"
                        : std::string(1, character);
  }
  return Hex(digits);
}

/// Connects a proxy of `Face` to a stub for the object, and keeps the last call's bytes.
template <class Face>
class Wire : public Faces<Proxy::Target> {
 public:
  // The stub is given a bare pointer. `object_` keeps the object alive and, being declared above
  // `stub_`, is destroyed after it.
  explicit Wire(const FacePtr<Face>& object) : object_(object) { stub_->Bind(object_.get()); }

  FacePtr<Face> MakeProxy() {
    auto proxy = Object::CreateObject<Face>(Object::Remote::ProxyClassName(Face::kId));
    // Makes this Wire the proxy's target, so that each call the proxy sends arrives in `Call`.
    Cast<Proxy>(proxy, "test")->Bind(FacePtr(this), nullptr);
    return proxy;
  }

  // Goes straight to the stub, which lets a test send requests that no proxy would write.
  Binary Dispatch(std::uint32_t method, const Binary& request) {
    CallReadArchive arguments(request);
    CallWriteArchive results;
    stub_->Dispatch(method, arguments, results);
    return results.GetBinary();
  }

  // Looks at the last call only, so it has to follow each call through the proxy before the next
  // one overwrites the bytes.
  void ExpectCall(std::uint32_t method, std::string_view request, std::string_view reply) const {
    EXPECT_EQ(method_, method);
    EXPECT_EQ(request_, Archive(request));
    EXPECT_EQ(reply_, Archive(reply));
  }

  void Call(std::uint32_t method, const CallWriteArchive& arguments,
            CallReadArchive& results) override {
    method_ = method;
    request_ = arguments.GetBinary();
    reply_ = Dispatch(method, request_);
    // The proxy reads its results from the very bytes that ExpectCall compares.
    results = CallReadArchive(reply_);
  }
  FacePtr<BaseFace> Acquire(const BaseString& /*interface_id*/) override { return nullptr; }
  bool SetWeak(bool /*weak*/) override { return true; }
  Address GetTarget() override { return {1, 2}; }

 private:
  const FacePtr<Face> object_;
  const FacePtr<Stub> stub_ = Object::CreateObject<Stub>(Object::Remote::StubClassName(Face::kId));
  std::uint32_t method_ = 0;
  Binary request_;
  Binary reply_;
};

/// Describes the last call that it got, and turns a check box over.
struct FakeDialogs : Faces<Gui::CommonDialogs> {
  void ShowError(const Error& error, void* owner) override {
    call.Format(L"%s %d", error.Format(), owner == kOwner);
  }
  std::int32_t MessageBox(void* owner, const BaseString& text, const BaseString& caption,
                          std::uint32_t flags) override {
    call.Format(L"%d %s %s %x", owner == kOwner, text, caption, flags);
    return IDNO;
  }
  std::int32_t MsgBox(void* owner, const BaseString& caption, const BaseString& text, void* icon,
                      const std::vector<BaseString>& buttons, std::uint32_t flags, bool* checked,
                      const BaseString& check_box_text) override {
    // Needs at least two buttons, as `at` throws otherwise. A null `checked` is told from false by
    // the -1.
    call.Format(L"%d %s %s %d %s %x %d %s", owner == kOwner, caption, text, icon != nullptr,
                buttons.at(0) + buttons.at(1), flags, checked ? *checked : -1, check_box_text);
    // Changed so that the test can tell a value carried back from one merely left alone.
    if (checked) *checked = !*checked;
    return kNoButton;
  }

  BaseString call;
};

TEST(WireFormat, CommonDialogs) {
  const auto dialogs = Make<FakeDialogs>();
  const auto wire = Make<Wire<Gui::CommonDialogs>>(dialogs);
  const auto proxy = wire->MakeProxy();

  proxy->ShowError(Error::WithLayer(5, L"P"), kOwner);
  // Numbers travel with the low byte first: 5 is 05000000, and the owner's bytes appear reversed.
  wire->ExpectCall(1, "01000000 05000000 P 00000000 8877665544332211", "");
  EXPECT_EQ(dialogs->call, L"P 1");

  EXPECT_EQ(proxy->MessageBox(kOwner, L"P", L"Q", 0x14), IDNO);
  wire->ExpectCall(2, "8877665544332211 P Q 14000000", "07000000");
  EXPECT_EQ(dialogs->call, L"1 P Q 14");

  // The eight zero bytes are the icon: kOwner is passed for it below, yet the handle is not sent.
  // The flags 0x10008 end the head as 08000100.
  const std::string head = "8877665544332211 P Q 0000000000000000 02000000 R S 08000100";
  bool checked = true;
  EXPECT_EQ(proxy->MsgBox(kOwner, L"P", L"Q", kOwner, {L"R", L"S"}, 0x10008, &checked, L"T"), -1);
  // The first byte after the head is 0 for a pointer that is there, the second is its value, and
  // zeros fill up to four bytes before the string. The reply has the same pair, now with false.
  wire->ExpectCall(3, head + "00 01 0000 T", "ffffffff 00 00");
  EXPECT_EQ(dialogs->call, L"1 P Q 0 RS 10008 1 T");
  EXPECT_FALSE(checked);

  proxy->MsgBox(kOwner, L"P", L"Q", nullptr, {L"R", L"S"}, 0x10008, nullptr, L"T");
  // A null pointer is the byte 1 without a value, in the request and in the reply.
  wire->ExpectCall(3, head + "01 000000 T", "ffffffff 01");
  EXPECT_EQ(dialogs->call, L"1 P Q 0 RS 10008 -1 T");

  // A number past the last method gets an empty reply and no error.
  EXPECT_EQ(wire->Dispatch(4, Archive("P")), Binary());
  // Announces 0xFFFFFFFF buttons but holds one. The stub has to refuse it, not trust the count.
  const Binary false_count = Archive("0000000000000000 P Q 0000000000000000 ffffffff R");
  EXPECT_EQ(CodeOf([&] { wire->Dispatch(3, false_count); }), ErrorCode::kMalformed);
}

struct FakeHelp : Faces<Gui::ShowHelp> {
  std::vector<FacePtr<BaseFace>> GetPages() override { return {}; }
  void Invoke(void* /*owner*/) override {}
  bool IsAvailable() override { return true; }
  void Show(void* owner, const BaseString& location, std::uint32_t reserved, const wchar_t* topic,
            std::uint16_t language_id) override {
    call.Format(L"%d %s %u [%s] %x", owner == kOwner, location, reserved, topic ? topic : L"absent",
                language_id);
  }

  BaseString call;
};

TEST(WireFormat, ShowHelp) {
  const auto help = Make<FakeHelp>();
  const auto wire = Make<Wire<Gui::ShowHelp>>(help);
  const auto proxy = wire->MakeProxy();

  const struct {
    const wchar_t* topic;
    std::string bytes;
    const wchar_t* call;
  } cases[] = {
      {L"Q", "00 000000 Q", L"1 P 9 [Q] 407"},
      {L"", "00 000000 00000000", L"1 P 9 [] 407"},
      {nullptr, "01 000000 00000000", L"1 P 9 [absent] 407"},
  };
  for (const auto& [topic, bytes, call] : cases) {
    proxy->Show(kOwner, L"P", 9, topic, 0x0407);
    // A null topic and an empty one both carry an empty string, and only the byte before it tells
    // them apart. The language takes two bytes, 0x0407 as 0704.
    wire->ExpectCall(0, "8877665544332211 P 09000000" + bytes + "0704", "");
    EXPECT_EQ(help->call, call);
  }

  // A request that `Show`, method 0, could read. With the number 1 it is refused, where the stub
  // of CommonDialogs answers an unknown number with nothing.
  const Binary request = Archive("0000000000000000 P 00000000 01 000000 00000000 0000");
  EXPECT_EQ(CodeOf([&] { wire->Dispatch(1, request); }), ErrorCode::kMalformed);
  // The proxy itself refuses these: FakeHelp would have answered all three without an error.
  EXPECT_EQ(TextCodeOf([&] { proxy->GetPages(); }), L"not-impl");
  EXPECT_EQ(TextCodeOf([&] { proxy->Invoke(nullptr); }), L"not-impl");
  EXPECT_EQ(TagOf([&] { proxy->IsAvailable(); }), L"basegui");
}

struct FakeClientInfo : Faces<Gui::ClientInfo> {
  bool IsPrivileged() override { return true; }
  BaseString GetUserName(BaseString& domain) override {
    domain = L"R";
    return L"Q";
  }
  Value GetPolicy(const BaseString& name, const Value& /*default_value*/) override {
    return Value(name);
  }
};

TEST(WireFormat, ClientInfo) {
  const auto wire = Make<Wire<Gui::ClientInfo>>(Make<FakeClientInfo>());
  const auto proxy = wire->MakeProxy();

  EXPECT_TRUE(proxy->IsPrivileged());
  // A call without arguments has an empty request, and a bool is a single byte.
  wire->ExpectCall(1, "", "01");

  BaseString domain = L"P";
  EXPECT_EQ(proxy->GetUserName(domain), L"Q");
  EXPECT_EQ(domain, L"R");
  // The domain goes both ways: its old text is the request, and its new text follows the result in
  // the reply.
  wire->ExpectCall(2, "P", "Q R");

  EXPECT_EQ(proxy->GetPolicy(L"P", Value(7u)), Value(BaseString(L"P")));
  // A value is preceded by the number of its type, here 1 for the unsigned 7 and 2 for the string.
  wire->ExpectCall(3, "P 01000000 07000000", "02000000 P");

  EXPECT_EQ(wire->Dispatch(0, {}), Binary());
}

}  // namespace
}  // namespace test
