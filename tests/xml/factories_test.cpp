#include "trees.h"
#include "zv/runtime/factory.h"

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

TEST(XmlFactories, ThreadsReadAndWriteAtOnce) {
  RunOnThreads(4, [](int index) {
    const std::wstring xml =
        L"\n<a>" + Repeat(L"\n  <b>" + std::to_wstring(index) + L"</b>", 200) + L"\n</a>";
    for (int i = 0; i < 20; ++i) ASSERT_EQ(Write(ParseRoot(xml)), xml.c_str());
  });
}

}  // namespace
}  // namespace test
