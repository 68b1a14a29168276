#include "zv/runtime/factory.h"

#include "support/test.h"
#include "zv/framework/event.h"
#include "zv/framework/object_manager.h"
#include "zv/io/memory.h"

namespace test {
namespace {

using Object::FactoryRegistration::Node;

struct Answer : Faces<Event::Observer> {
  explicit Answer(std::uint32_t number = 1) : number(number) {}
  std::uint32_t Notify(const Event::Info& /*event*/) override { return number; }

  const std::uint32_t number;
};

struct AnswerFactory : Object::TableFactory<Event::Observer> {
  AnswerFactory() {
    Offer<Answer>(L"CID_Test::Answer");
    Offer<Answer>(L"Test::LENGTH|exact", [] { return Make<Answer>(2); });
    OfferSelf<Observer>(L"CID_Test::Factory");
  }
  std::uint32_t Notify(const Event::Info& /*event*/) override { return 3; }
};

struct LengthFactory : Faces<Object::DynamicFactory> {
  void CreateAndQuery(const wchar_t* class_name, const wchar_t* /*interface_id*/,
                      FacePtr<BaseFace>& result) override {
    result = Make<Answer>(BaseString(class_name).TailAfterBar().length());
  }
  void ListHeads(std::set<BaseString>& heads) override { heads.insert(L"Test::LENGTH"); }
};

const Node kAnswers(Object::MakeFactory<AnswerFactory>(), "test");
const Node kLengths(Object::MakeFactory<LengthFactory>(), "test");

TEST(Factories, ClassesAreFoundByNameThenByHead) {
  const std::pair<const wchar_t*, std::uint32_t> cases[] = {
      {L"CID_Test::Answer", 1},  {L"Test::LENGTH|exact", 2}, {L"CID_Test::Factory", 3},
      {L"Test::LENGTH|a|bc", 4}, {L"Test::LENGTH|", 0},
  };
  for (const auto& [name, number] : cases) {
    EXPECT_TRUE(GetObjectManager()->HasClass(name));
    EXPECT_EQ(Object::CreateObject<Event::Observer>(name)->Notify({}), number);
  }
}

TEST(Factories, AFailedCreationNamesWhatIsMissing) {
  for (const wchar_t* name : {L"cid_test::answer", L"Test::LENGTH", L"CID_Test::Answer|x", L""}) {
    EXPECT_FALSE(GetObjectManager()->HasClass(name));
    const Error error = ErrorOf([&] { GetObjectManager()->Create(name, BaseFace::kId); });
    EXPECT_TRUE(error.HasCode(0xE7210005));
    EXPECT_EQ(error.GetTextCode(), BaseString::FromFormat(L"class-not-found(%s)", name));
  }
  EXPECT_EQ(TextCodeOf([] { Object::CreateObject<Io::Sink>(Io::Memory::kFileClassId); }),
            L"class-lacks-iface(CID_Io::Memory::File,IID_Io::Sink)");
}

TEST(Factories, ATableListsEachFaceWithItsBases) {
  std::vector<Object::ClassEntry> classes(1);
  Cast<Object::StaticFactory>(kAnswers.factory(), "test")->ListClasses(classes);
  ASSERT_EQ(classes.size(), 4U);
  EXPECT_EQ(classes[1].name, L"CID_Test::Answer");
  EXPECT_EQ(classes[1].interface_ids,
            (std::vector<BaseString>{L"IID_Event::Observer", L"IID_BaseFace"}));
  EXPECT_EQ(classes[3].interface_ids,
            (std::vector<BaseString>{L"IID_Object::StaticFactory", L"IID_Object::Factory",
                                     L"IID_BaseFace", L"IID_Event::Observer", L"IID_BaseFace"}));
}

TEST(Factories, AnUnknownNameLeavesTheResultAlone) {
  const auto factory = Cast<Object::StaticFactory>(kAnswers.factory(), "test");
  const FacePtr<BaseFace> earlier = Make<Token>();
  FacePtr<BaseFace> result = earlier;
  factory->CreateByName(L"CID_Test::Other", result);
  factory->CreateAndQuery(L"CID_Test::Other", BaseFace::kId, result);
  EXPECT_EQ(result, earlier);
  factory->CreateAndQuery(L"CID_Test::Answer", Io::Sink::kId, result);
  EXPECT_FALSE(result);
}

TEST(Factories, RegistrationsFormAListAndTakeOnlyFactories) {
  EXPECT_EQ(kLengths.next(), &kAnswers);
  EXPECT_EQ(TextCodeOf([] { const Node node(Make<Token>(), "test"); }),
            L"Cast<IID_Object::Factory>");
}

}  // namespace
}  // namespace test
