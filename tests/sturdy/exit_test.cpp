// A host that exits in the middle of everything.

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include "net/fixtures.h"
#include "sturdy/host_library.h"
#include "support/child_process.h"
#include "support/probe.h"
#include "support/process_threads.h"
#include "zv/gui/common_dialogs.h"
#include "zv/gui/surface.h"
#include "zv/io/memory.h"
#include "zv/remote/client.h"
#include "zv/remote/server.h"
#include "zv/runtime/factory.h"
#include "zv/system/activity_monitor.h"
#include "zv/system/notification_source.h"
#include "zv/system/session.h"

namespace test {
namespace {

using Object::CreateObject;
using Fact = Probe::Fact;

constexpr int kExitCode = 42;
constexpr wchar_t kQuitterClassId[] = L"CID_Test::Quitter";

enum class Way { kReturnFromMain, kExitProcess, kExitInServedCall };
enum class Holder { kNobody, kProgramStatic, kLibraryStatic, kThreadValue };

std::ostream& operator<<(std::ostream& out, Way way) {
  constexpr const char* kNames[] = {"ReturnFromMain", "ExitProcess", "ExitInServedCall"};
  return out << kNames[static_cast<int>(way)];
}

struct Quitter : ProbeImpl {
  void Nothing() override { std::exit(kExitCode); }
};

struct Factory : Object::TableFactory<> {
  Factory() { Offer<Quitter>(kQuitterClassId); }
};

const Object::FactoryRegistration::Node kFactory(Object::MakeFactory<Factory>(), "test");

struct Listener : Faces<Event::Observer> {
  std::uint32_t Notify(const Event::Info& /*event*/) override { return 0; }
};

/// Objects and threads that go when this does, the threads first.
class Belongings : public Faces<BaseFace> {
 public:
  template <class Face>
  FacePtr<Face> Keep(FacePtr<Face> object) {
    objects_.emplace_back(object);
    return object;
  }

  /// `work` may end with any failure.
  void Start(const std::function<void()>& work) {
    threads_.push_back(RunOnThread([work] { IgnoreFailure(work); }));
  }

 private:
  std::vector<Value> objects_;
  std::vector<Mt::ScopedThread> threads_;
};

FacePtr<Probe> Reach(const BaseString& port, const BaseString& class_id = Probe::kClassId) {
  return CreateObject<Probe>(Object::Remote::ClientName(port, class_id));
}

void Serve(Belongings& all, const Arguments& ports) {
  for (const BaseString& port : ports) {
    all.Keep(CreateObject<BaseFace>(Object::Remote::ServerName(port)));
  }
}

/// Leaves each port with an idle connection, a call that is not answered, and a stream of calls
/// and callbacks.
void Call(Belongings& all, const Arguments& ports) {
  FacePtr<Probe> idle;
  for (const BaseString& port : ports) {
    idle = all.Keep(Reach(port));
    idle->Keep(Make<ProbeImpl>());
    all.Start([port] { Reach(port)->Block(); });

    const auto streaming = std::make_shared<Signal>();
    all.Start([port, streaming] {
      for (const auto probe = Reach(port);; streaming->Set()) {
        probe->Create(Probe::kClassId)->Bounce(Make<ProbeImpl>(), 3);
      }
    });
    if (!streaming->Wait()) throw std::runtime_error("no call was answered");
  }
  if (!Eventually([&] { return idle->Ask(Fact::kBlockedCalls) == ports.size(); })) {
    throw std::runtime_error("not every call arrived");
  }
}

void Monitor(Belongings& all) {
  const FacePtr<Event::Observer> observer = all.Keep(Make<Listener>());

  const auto activity = all.Keep(CreateObject<System::ActivityMonitor>());
  activity->Observe(observer, {});
  activity->ObserveSwitch(observer, 1, {}, {});

  const auto session = all.Keep(CreateObject<System::Session::Creator>()->Create({}));
  session->Observe(observer, {});
  const auto changed = all.Keep(session->CreateBlocker());
  all.Start([changed] { changed->Wait(); });

  const auto notifications = all.Keep(CreateObject<Win32::SystemNotificationSource>());
  notifications->ObserveDevice(observer, Value(Noise(sizeof(GUID))), {});
  notifications->ObserveSession(observer, {}, {});
  notifications->ObservePower(observer, {});
}

void Draw(Belongings& all) {
  constexpr Gfx::Color kBlack = 0xFF000000;
  const auto bitmaps = CreateObject<Gfx::Bitmap::Creator>();
  const auto surface =
      all.Keep(CreateObject<Gfx::Surface::Creator>()->Create(bitmaps->CreateEmpty({50, 50})));
  const auto pen = all.Keep(CreateObject<Gfx::Pen::Creator>()->CreateSolid(kBlack, 1));
  const auto brush = all.Keep(CreateObject<Gfx::Brush::Creator>()->CreateSolid(kBlack));
  surface->DrawLine(pen, {0, 0}, {50, 50});
  surface->DrawText({0, 0, 50, 50}, 100, brush, L"text");

  const Binary one_pixel_gif =
      Hex("474946383961 0100 0100 800000 000000 ffffff 2c 0000 0000 0100 0100 00 02 02 4401 00 3b");
  const auto file = CreateObject<Io::File>(Io::Memory::kFileClassId);
  file->Write(0, one_pixel_gif);
  const auto decoded = bitmaps->CreateFromSource(file->GetSource());
  all.Keep(decoded->Lock(true));
}

void OpenDialog(Belongings& all) {
  const BaseString caption = UniquePipeName();
  all.Start([caption] {
    CreateObject<Gui::CommonDialogs>()->MessageBox(nullptr, L"Still open", caption, MB_OK);
  });
  if (!Eventually([&] { return IsWindowVisible(FindWindowW(nullptr, caption.c_str())); })) {
    throw std::runtime_error("no dialog appeared");
  }
}

FacePtr<Belongings> g_belongings;

void Entrust(FacePtr<Belongings> all, Holder holder) {
  static Belongings* unreleased;
  switch (holder) {
    case Holder::kLibraryStatic:
      CallWhenLibraryUnloads([] { FacePtr<Belongings>::Adopt(unreleased) = nullptr; });
      [[fallthrough]];
    case Holder::kNobody:
      unreleased = all.Detach();
      break;
    case Holder::kProgramStatic:
      g_belongings = std::move(all);
      break;
    case Holder::kThreadValue:
      SetCurrentThreadValue(L"TID_Test::Belongings", Value(all));
      break;
  }
}

/// The arguments are the way, the holder, three ports to serve and three to call.
CHILD_PROGRAM(BusyHost) {
  const auto way = static_cast<Way>(_wtoi(arguments[0].c_str()));
  auto all = Make<Belongings>();
  Monitor(*all);
  Draw(*all);
  OpenDialog(*all);
  Serve(*all, {arguments.begin() + 2, arguments.begin() + 5});
  Call(*all, {arguments.begin() + 5, arguments.end()});
  Entrust(std::move(all), static_cast<Holder>(_wtoi(arguments[1].c_str())));
  if (way != Way::kExitProcess) StopOtherThreadsAtExit();
  PrintLine("ready");

  if (way == Way::kExitInServedCall) Sleep(INFINITE);
  ReadInputLine();
  if (way == Way::kReturnFromMain) return kExitCode;
  StopOtherThreads();
  ExitProcess(kExitCode);
}

class Exit : public testing::TestWithParam<Way> {
 protected:
  /// One for each transport.
  Arguments NewPortNames() {
    return {reserved_.emplace_back().PortName(L"Remote::PROTOCOL_TCP"),
            reserved_.emplace_back().PortName(L"Remote::PROTOCOL_SSL"),
            BaseString::JoinWithBar(Object::Remote::kLocalProtocol, UniquePipeName())};
  }

 private:
  const Installation installation_;
  std::vector<ReservedPort> reserved_;
};

// Nothing that the host could wait for happens before it has gone.
TEST_P(Exit, WaitsForNothingAndKeepsTheExitCode) {
  for (const Holder holder :
       {Holder::kNobody, Holder::kProgramStatic, Holder::kLibraryStatic, Holder::kThreadValue}) {
    SCOPED_TRACE(testing::Message() << "holder " << static_cast<int>(holder));
    const Arguments its_ports = NewPortNames();
    const Arguments our_ports = NewPortNames();
    Arguments arguments = {BaseString::FromFormat(L"%d", static_cast<int>(GetParam())),
                           BaseString::FromFormat(L"%d", static_cast<int>(holder))};
    arguments.insert(arguments.end(), its_ports.begin(), its_ports.end());
    arguments.insert(arguments.end(), our_ports.begin(), our_ports.end());

    const auto ours = Make<Belongings>();
    Serve(*ours, our_ports);
    auto host = ChildProcess::Start("BusyHost", arguments);
    ASSERT_EQ(host.ReadLine(), "ready");
    Call(*ours, its_ports);

    if (GetParam() == Way::kExitInServedCall) {
      ours->Start([port = its_ports.back()] { Reach(port, kQuitterClassId)->Nothing(); });
    }
    host.CloseInput();
    std::fflush(stdout);
    EXPECT_EQ(host.Wait(), kExitCode);
  }
}

INSTANTIATE_TEST_SUITE_P(, Exit,
                         testing::Values(Way::kReturnFromMain, Way::kExitProcess,
                                         Way::kExitInServedCall));

}  // namespace
}  // namespace test
