#include "support/factory_list.h"
#include "trees.h"
#include "zv/runtime/factory.h"
#include "zv/runtime/scope_guards.h"
#include "zv/runtime/weak_ptr.h"

namespace test {
namespace {

TEST(XmlFactories, OneObjectIsEveryReaderAndWriter) {
  const auto reader = Object::CreateObject<Xml::Reader>();
  EXPECT_TRUE(IsSameObject(reader, Object::CreateObject<Xml::Writer>()));
  EXPECT_EQ(reader, Object::CreateObject<Xml::Reader>(L"CID_Xml::Writer"));

  std::vector<Object::ClassEntry> classes;
  Cast<Object::StaticFactory>(reader, "test")->ListClasses(classes);
  using Ids = std::vector<BaseString>;
  ASSERT_EQ(classes.size(), 2U);
  EXPECT_EQ(classes[0].name, L"CID_Xml::Reader");
  EXPECT_EQ(classes[0].interface_ids, (Ids{L"IID_Xml::Reader", L"IID_BaseFace"}));
  EXPECT_EQ(classes[1].name, L"CID_Xml::Writer");
  EXPECT_EQ(classes[1].interface_ids, (Ids{L"IID_Xml::Writer", L"IID_BaseFace"}));
}

TEST(XmlFactories, TheDocumentFactoryListsTheFacesOfADocument) {
  const auto factory = FactoryListing(L"CID_Xml::Document");
  ASSERT_TRUE(factory);
  const std::vector<Object::ClassEntry> classes = ListedClasses(factory);
  ASSERT_EQ(classes.size(), 1U);
  EXPECT_EQ(classes[0].interface_ids,
            (std::vector<BaseString>{L"IID_Xml::DocumentNode", L"IID_Xml::Document",
                                     L"IID_Xml::ParentNode", L"IID_Xml::Node", L"IID_BaseFace"}));
  FacePtr<BaseFace> made;
  factory->CreateByName(L"CID_XML::Document", made);
  EXPECT_FALSE(made);
  factory->CreateAndQuery(L"CID_Xml::Document", L"IID_Xml::Element", made);
  EXPECT_FALSE(made);
  factory->CreateAndQuery(L"CID_Xml::Document", L"IID_Xml::ParentNode", made);
  EXPECT_EQ(Cast<Xml::Node>(made, "test")->GetType(), Type::kDocument);
}

TEST(XmlFactories, TheParserFillsAnotherModulesDocument) {
  struct Foreign : Faces<Xml::Document> {
    explicit Foreign(FacePtr<Document> inner) : inner(std::move(inner)) {}

    Type GetType() override { return Type::kDocument; }
    BaseString GetValue() override { return {}; }
    void SetValue(const BaseString& /*value*/) override {}
    FacePtr<Node> GetParent() override { return nullptr; }
    std::vector<FacePtr<Node>> GetChildren() override { return inner->GetChildren(); }
    void RemoveChild(const FacePtr<Node>& child) override { inner->RemoveChild(child); }
    FacePtr<Node> CreateChild(Type type, const BaseString& value,
                              const FacePtr<Node>& before) override {
      return inner->CreateChild(type, value, before);
    }
    FacePtr<Xml::Element> GetRootElement() override { return inner->GetRootElement(); }

    const FacePtr<Document> inner;
  };
  static WeakPtr<Foreign> offered;
  struct Factory : Object::TableFactory<> {
    Factory() {
      Offer<Foreign>(Xml::Document::kClassId, [] { return offered.Lock(); });
    }
  };
  const auto foreign = Make<Foreign>(Object::CreateObject<Xml::Document>());
  offered = foreign;
  static const Object::FactoryRegistration::Node kNode(Object::MakeFactory<Factory>(), "test");
  // Announced only now, so that the other tests get the library's documents.
  void* const token = Object::SystemMain(Module::StateType::kRunning, nullptr);
  const ScopeExit withdraw([token] { Object::SystemMain(Module::StateType::kStopping, token); });

  const auto document = Parse(L"<!--1--><a x='2'><b y='3'>4</b><c><![CDATA[5]]></c></a>");
  EXPECT_TRUE(IsSameObject(document, foreign));
  EXPECT_EQ(Describe(document), L"(C[1],a@x=2(b@y=3(T[4]),c(D[5])))");
}

TEST(XmlFactories, ThreadsReadAndWriteAtOnce) {
  RunOnThreads(4, [](int index) {
    const std::wstring xml =
        L"\n<a>" + Repeat(L"\n  <b>" + std::to_wstring(index) + L"</b>", 200) + L"\n</a>";
    for (int i = 0; i < 20; ++i) ASSERT_EQ(Write(ParseRoot(xml)), xml.c_str());
  });
}

}  // namespace
}  // namespace test
