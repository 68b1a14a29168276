// The user interface of one real process, used from another.

#include <cstdlib>

#include "help_viewer.h"
#include "open_dialog.h"
#include "support/child_process.h"
#include "zv/gui/client_info.h"
#include "zv/gui/show_help.h"
#include "zv/net/transports.h"
#include "zv/remote/client.h"
#include "zv/remote/server.h"
#include "zv/runtime/factory.h"

namespace test {
namespace {

constexpr wchar_t kHelpInvokerClassId[] = L"CID_Test::HelpInvoker";

/// Calls `Invoke` of the real class while it serves a request.
struct HelpInvoker : Faces<Gui::ShowHelp> {
  std::vector<FacePtr<BaseFace>> GetPages() override { return {}; }
  void Invoke(void* /*owner*/) override {}
  bool IsAvailable() override { return true; }
  // The caller has to come in through `Show`, since the proxy of this face refuses `Invoke` on its
  // own side. Of the arguments only the owner goes on.
  void Show(void* owner, const BaseString& /*location*/, std::uint32_t /*reserved*/,
            const wchar_t* /*topic*/, std::uint16_t /*language_id*/) override {
    Object::CreateObject<Gui::ShowHelp>()->Invoke(owner);
  }
};

struct Factory : Object::TableFactory<> {
  Factory() { Offer<HelpInvoker>(kHelpInvokerClassId); }
};

// Registered during static initialization, so the class is on offer before ServeUserInterface
// opens its server.
const Object::FactoryRegistration::Node kFactory(Object::MakeFactory<Factory>(), "test");

CHILD_PROGRAM(ServeUserInterface) {
  // Held until the program returns, because the server has to be up for as long as the parent may
  // call.
  const auto server = Object::CreateObject<BaseFace>(Object::Remote::ServerName(arguments.at(0)));
  PrintLine("serving");
  // Blocks until the parent sends a line or closes the input, which is how a test ends the server.
  ReadInputLine();
  return 0;
}

class Server {
 public:
  Server() { EXPECT_EQ(process.ReadLine(), "serving"); }

  template <class Face>
  FacePtr<Face> Create(const wchar_t* class_id = Face::kClassId) const {
    return Object::CreateObject<Face>(Object::Remote::ClientName(port, class_id));
  }

  /// The dialog that `show` has the server open.
  OpenDialog Open(const std::function<std::int64_t(Gui::CommonDialogs&)>& show) const {
    // The function keeps `this`, and some callers' lambdas refer to locals, so the Server and
    // those locals must outlive the OpenDialog. The tests declare them first.
    return OpenDialog([this, show] { return show(*Create<Gui::CommonDialogs>()); }, process.id());
  }

  // Must stay above `process`, which is initialized after it and gets it as an argument. The
  // process id keeps simultaneous test runs apart, but two Servers alive in one process would
  // share a name.
  const BaseString port =
      BaseString::FromFormat(L"%s|gui-%u", Win32::RpNpipe::kProtocol, GetCurrentProcessId());
  ChildProcess process = ChildProcess::Start("ServeUserInterface", {port});
};

std::int64_t AskYesOrNo(Gui::CommonDialogs& dialogs) {
  return dialogs.MessageBox(nullptr, L"Text", L"Caption", MB_YESNO | MB_ICONHAND);
}

TEST(AcrossProcesses, TheServerShowsTheBoxAndTheCallerGetsTheAnswer) {
  const Server server;
  bool checked = true;
  const OpenDialog box = server.Open([&](Gui::CommonDialogs& dialogs) {
    return dialogs.MsgBox(nullptr, L"Caption", L"Text", LoadIconW(nullptr, IDI_HAND), {L"A", L"B"},
                          0, &checked, L"Check");
  });
  EXPECT_EQ(TextOf(box.window()), L"Caption");
  EXPECT_EQ(box.ButtonTexts(), (Texts{L"Check", L"A", L"B"}));
  // An icon handle does not cross: the proxy sends zero in its place.
  EXPECT_EQ(box.Icon(), nullptr);
  // Buttons count up from kFirstButton: A is +0, B is +1 and the check box follows at +2.
  EXPECT_EQ(IsDlgButtonChecked(box.window(), kFirstButton + 2), 1u);
  box.Click(kFirstButton + 2);
  box.Click(kFirstButton + 1);
  EXPECT_EQ(box.Result(), 1);
  EXPECT_FALSE(checked);

  const OpenDialog standard = server.Open(AskYesOrNo);
  // Flags do cross, so MB_ICONHAND gives this box its icon.
  EXPECT_NE(standard.Icon(), nullptr);
  standard.Click(kFirstButton + 1);
  EXPECT_EQ(standard.Result(), IDNO);
}

TEST(AcrossProcesses, TheServerShowsAnErrorOverTheCallersWindow) {
  const Server server;
  const TestWindow owner;
  const OpenDialog dialog = server.Open([&](Gui::CommonDialogs& dialogs) {
    dialogs.ShowError(Error::WithLayer(5, L"From afar"), owner.handle());
    return 0;
  });
  EXPECT_EQ(TextOf(dialog.Control(5002)), L"From afar");
  EXPECT_EQ(GetWindow(dialog.window(), GW_OWNER), owner.handle());
  dialog.Click(IDOK);
  EXPECT_EQ(dialog.Result(), 0);
  EXPECT_TRUE(IsWindowEnabled(owner.handle()));
}

TEST(AcrossProcesses, ABoxOutlivesNeitherItsCallerNorItsServer) {
  Server server;
  const OpenDialog abandoned = server.Open(AskYesOrNo);
  abandoned.Interrupt();
  EXPECT_EQ(CodeOf([&] { abandoned.Result(); }), ErrorCode::kInterrupted);
  EXPECT_TRUE(PumpUntil([&] { return !IsWindow(abandoned.window()); }));

  const OpenDialog cut_off = server.Open(AskYesOrNo);
  server.process.CloseInput();
  // Closing the input lets the child return while the box is open, and the waiting call must then
  // fail, with no particular error required.
  EXPECT_NE(CodeOf([&] { cut_off.Result(); }), 0u);
  EXPECT_EQ(server.process.Wait(), 0u);
}

TEST(AcrossProcesses, TheServerStartsTheHelpViewer) {
  // Before the server, which thus starts with the viewer in place. The next test needs the
  // opposite order.
  const RecordingViewer viewer;
  const Server server;
  const auto help = server.Create<Gui::ShowHelp>();
  EXPECT_EQ(viewer.Record([&] { help->Show(nullptr, L"x.chm", 0, L"a", 0); }),
            RecordingViewer::Opening(L"0409\\x.chm::a"));
}

TEST(AcrossProcesses, InvokedHelpOpensInTheCallersProcess) {
  const Server server;  // Started first, so it does not get the viewer.
  const RecordingViewer viewer;
  const auto invoker = server.Create<Gui::ShowHelp>(kHelpInvokerClassId);
  const BaseString expected = RecordingViewer::Opening(L"0409\\qshome.chm");
  EXPECT_EQ(viewer.Record([&] { invoker->Show(nullptr, {}, 0, nullptr, 0); }), expected);
  // Without a caller, that is this process too.
  EXPECT_EQ(viewer.Record([] { Object::CreateObject<Gui::ShowHelp>()->Invoke(nullptr); }),
            expected);
}

TEST(AcrossProcesses, TheServerTellsAboutItsClient) {
  const Server server;
  const auto info = server.Create<Gui::ClientInfo>();
  BaseString domain;
  BaseString local_domain;
  EXPECT_EQ(info->GetUserName(domain),
            Object::CreateObject<Gui::ClientInfo>()->GetUserName(local_domain));
  EXPECT_EQ(domain, local_domain);

  // The default is an object of this process, so it travels to the server and back and must still
  // equal the one sent.
  const Value object(FacePtr<BaseFace>(Make<Token>()));
  EXPECT_EQ(info->GetPolicy(L"No such policy", object), object);
}

CHILD_PROGRAM(ExitWithABoxAndABitmap) {
  // Static, so that it is released during `std::exit`, when other static objects are being
  // destroyed too.
  static const auto bitmap = EmptyBitmap({8, 8});
  const OpenDialog box([] { return AskYesOrNo(*Dialogs()); });
  // Does not unwind the stack: the destructor of `box` never runs and the box is still open during
  // the shutdown.
  std::exit(7);
}

TEST(AcrossProcesses, AHostMayExitWhileItsBoxIsOpen) {
  EXPECT_EQ(ChildProcess::Start("ExitWithABoxAndABitmap").Wait(), 7u);
}

}  // namespace
}  // namespace test
