// The arguments of the library's own stubs, which here serve objects that show nothing.

#include "mutator.h"
#include "support/wire.h"
#include "zv/gui/client_info.h"
#include "zv/gui/common_dialogs.h"
#include "zv/gui/show_help.h"
#include "zv/remote/proxy_stub.h"

#undef GetUserName
#undef MessageBox

namespace test {
namespace {

// Implements the three faces without opening a window or waiting, so thousands of calls can run
// unattended. Where it can, a method uses or returns its arguments, so that what the stub decoded
// is really touched.
struct QuietGui : Faces<Gui::CommonDialogs, Gui::ShowHelp, Gui::ClientInfo> {
  void ShowError(const Error& error, void*) override { error.Format(); }
  std::int32_t MessageBox(void*, const BaseString&, const BaseString&, std::uint32_t) override {
    return 0;
  }
  std::int32_t MsgBox(void*, const BaseString&, const BaseString&, void*,
                      const std::vector<BaseString>&, std::uint32_t, bool* checked,
                      const BaseString&) override {
    // The flag comes by pointer and may be absent, so it is read only when there is one.
    return checked && *checked;
  }

  std::vector<FacePtr<BaseFace>> GetPages() override { return {}; }
  void Invoke(void*) override {}
  bool IsAvailable() override { return true; }
  void Show(void*, const BaseString&, std::uint32_t, const wchar_t*, std::uint16_t) override {}

  bool IsPrivileged() override { return false; }
  BaseString GetUserName(BaseString& domain) override { return domain; }
  Value GetPolicy(const BaseString&, const Value& default_value) override { return default_value; }
};

template <class Face>
void ExpectSturdyMethod(std::uint32_t method, const Wire& arguments) {
  // Declared before the stub that is bound to it, so it is destroyed after the stub. Both serve
  // all mutations of the method, while each input gets fresh archives.
  const FacePtr<Face> object = Make<QuietGui>();
  const auto stub = Object::CreateObject<Stub>(StubClassName(Face::kId));
  stub->Bind(object.get());
  ExpectSturdy(ToUtf8(Face::kId) + ", method " + std::to_string(method), {arguments.bytes()}, 1500,
               [&](const Binary& input) {
                 CallReadArchive in(input);
                 CallWriteArchive out;
                 stub->Dispatch(method, in, out);
               });
}

TEST(Mutated, GuiArguments) {
  // The numbers select the method and must agree with the arguments written beside them: 1 is
  // ShowError, 2 MessageBox and 3 MsgBox.
  ExpectSturdyMethod<Gui::CommonDialogs>(1, Wire().Failure(L"code").U64(1));
  ExpectSturdyMethod<Gui::CommonDialogs>(2, Wire().U64(1).Str(L"text").Str(L"caption").U32(4));
  // The 2 is the length of the vector, whose strings "yes" and "no" follow.
  Wire box = Wire().U64(1).Str(L"caption").Str(L"text").U64(0).U32(2).Str(L"yes").Str(L"no");
  // A zero byte stands ahead of the flag that is passed by pointer, as it does ahead of the text
  // pointer of Show below.
  ExpectSturdyMethod<Gui::CommonDialogs>(3, box.U32(8).Byte(0).Byte(1).Str(L"again"));
  ExpectSturdyMethod<Gui::ShowHelp>(0, Wire().U64(1).Str(L"a.chm").U32(0).Byte(0).Str(L"b").U32(9));
  ExpectSturdyMethod<Gui::ClientInfo>(2, Wire().Str(L"domain"));
  ExpectSturdyMethod<Gui::ClientInfo>(3, Wire().Str(L"policy").U32(2).Str(L"default"));
}

}  // namespace
}  // namespace test
