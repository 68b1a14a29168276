#include "support/test.h"
#include "zv/framework/event.h"
#include "zv/io/memory.h"
#include "zv/runtime/cleanup.h"

namespace test {
namespace {

class ThreeFaces : public Faces<Io::FilteringSink, Event::Observer, Cleanup::Item> {
 public:
  void Write(const Binary& /*data*/) override {}
  void Terminate() override {}
  FacePtr<Sink> GetInner() override { return nullptr; }
  std::uint32_t Notify(const Event::Info& /*event*/) override { return 42; }
  bool Prune(bool /*flag*/) override { return false; }
};

FacePtr<BaseFace> Ask(const FacePtr<BaseFace>& object, const wchar_t* id) {
  return FacePtr<BaseFace>::Adopt(object->QueryInterface(id));
}

template <class Function>
Function* SlotOf(BaseFace* face, int slot) {
  return (*reinterpret_cast<Function***>(face))[slot];
}

TEST(ObjectModel, EveryFaceAnswersForTheWholeObject) {
  const FacePtr<ThreeFaces> object = Make<ThreeFaces>();
  const FacePtr<BaseFace> primary = FacePtr<Io::Sink>(object);
  const FacePtr<BaseFace> second = FacePtr<Event::Observer>(object);
  const FacePtr<BaseFace> third = FacePtr<Cleanup::Item>(object);
  ASSERT_NE(primary, second);

  const std::pair<const wchar_t*, FacePtr<BaseFace>> cases[] = {
      {nullptr, primary},
      {L"IID_BaseFace", primary},
      {L"IID_Io::FilteringSink", primary},
      {L"IID_Io::Sink", primary},
      {L"IID_Event::Observer", second},
      {L"IID_Cleanup::Item", third},
      {L"IID_Io::Source", nullptr},
      {L"iid_io::sink", nullptr},
      {L"", nullptr},
  };
  for (const auto& face : {primary, second, third}) {
    EXPECT_EQ(face->GetIdentity(), primary.get());
    for (const auto& [id, expected] : cases) EXPECT_EQ(Ask(face, id), expected) << BaseString(id);
  }
  EXPECT_FALSE(IsSameObject(object, Make<ThreeFaces>()));
}

TEST(ObjectModel, OperationsSitInTheirSlots) {
  BaseFace* const file = Object::CreateObject(Io::Memory::kFileClassId, L"IID_Io::File").Detach();
  EXPECT_TRUE(SlotOf<bool(BaseFace*)>(file, 0)(file));
  EXPECT_EQ(SlotOf<BaseFace*(BaseFace*, const wchar_t*)>(file, 1)(file, L"IID_BaseFace"), file);
  EXPECT_EQ(SlotOf<void*(BaseFace*)>(file, 2)(file), file);
  EXPECT_EQ(SlotOf<std::uint32_t(BaseFace*)>(file, 6)(file), 3U);  // GetCapabilities
  SlotOf<void(BaseFace*, std::uint64_t)>(file, 10)(file, 7);       // SetSize
  EXPECT_EQ(SlotOf<std::uint64_t(BaseFace*)>(file, 9)(file), 7U);  // GetSize

  auto* const release = SlotOf<LockRecord*(BaseFace*)>(file, 4);
  EXPECT_EQ(release(file), nullptr);
  EXPECT_EQ(release(file), nullptr);
  LockRecord* const record = release(file);
  ASSERT_NE(record, nullptr);
  EXPECT_NE(record, &Module::GetLockRecord());
  Module::Unlock(*record);
}

TEST(ObjectModel, CastNamesTheRefusedInterface) {
  const FacePtr<BaseFace> object = Make<ThreeFaces>();
  EXPECT_EQ(Cast<Event::Observer>(object, "mine")->Notify({}), 42U);
  EXPECT_FALSE(Cast<Io::Source>(FacePtr<BaseFace>(), "mine"));
  EXPECT_FALSE(Query<Io::Source>(object));
  const Error::Layer refusal = {0xE7210001, L"Cast<IID_Io::Source>", L"mine"};
  EXPECT_EQ(ErrorOf([&] { Cast<Io::Source>(object, "mine"); }).layers(), std::vector{refusal});
}

TEST(ObjectModel, TheModuleLockOutlastsTheDestructor) {
  const std::uint32_t before = LiveObjects::Count().program;
  std::uint32_t in_destructor = 0;
  FacePtr<BaseFace> object = Make<Token>([&] { in_destructor = LiveObjects::Count().program; });
  const FacePtr<BaseFace>& same = object;
  object = same;
  EXPECT_EQ(in_destructor, 0U);

  object = nullptr;
  EXPECT_EQ(in_destructor, before + 1);
  EXPECT_EQ(LiveObjects::Count().program, before);
}

TEST(ObjectModel, AThrowingConstructorTakesNoCount) {
  struct Unmakeable : Faces<BaseFace> {
    Unmakeable() { throw Error::WithLayer(5); }
  };
  const LiveObjects before = LiveObjects::Count();
  EXPECT_EQ(CodeOf([] { Make<Unmakeable>(); }), 5U);
  EXPECT_EQ(LiveObjects::Count(), before);
}

}  // namespace
}  // namespace test
