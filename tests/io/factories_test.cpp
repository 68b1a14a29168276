// What the factories that are themselves services tell the framework about their classes.

#include "zv/io/buffering.h"
#include "zv/io/bz2.h"
#include "zv/io/zip.h"
#include "zv/runtime/factory.h"

#include "streams.h"

namespace test {
namespace {

using Ids = std::vector<BaseString>;

// Creates each factory by a class id, has it list its classes, and compares names, order and
// interface ids with the tables below.
TEST(IoFactories, ListTheirClassesInOrderWithEveryFace) {
  const Ids factory = {L"IID_Object::StaticFactory", L"IID_Object::Factory", L"IID_BaseFace"};
  // Builds the expected list: the factory's own three ids, then each face followed by its base.
  // One face thus gives five ids, and two give seven.
  const auto with = [&](const Ids& faces) {
    Ids ids = factory;
    for (const BaseString& face : faces) ids.insert(ids.end(), {face, L"IID_BaseFace"});
    return ids;
  };
  // Both classes of this factory list the faces of both creators, so one list serves for the pair.
  const Ids bz2 =
      with({L"IID_Io::Bz2::Compressor::Creator", L"IID_Io::Bz2::Decompressor::Creator"});
  const Ids buffering =
      with({L"IID_Io::BufferingSource::Creator", L"IID_Io::BufferingSink::Creator"});
  const struct {
    const wchar_t* class_id;
    std::vector<std::pair<BaseString, Ids>> classes;
  } cases[] = {
      {Io::Bz2::Compressor::Creator::kClassId,
       {{L"CID_Io::Bz2::Compressor_Creator", bz2}, {L"CID_Io::Bz2::Decompressor_Creator", bz2}}},
      {Io::Zip::PathFactory::kClassId,
       {{L"CID_Io::Zip::PathFactory", with({L"IID_Io::Zip::PathFactory"})}}},
      {Io::BufferingSink::Creator::kClassId,
       {{L"CID_Io::BufferingSource_Creator", buffering},
        {L"CID_Io::BufferingSink_Creator", buffering}}},
      {Io::Memory::FileFactory::kClassId,
       {{L"CID_Io::Memory::FileFactory", with({L"IID_Io::Memory::FileFactory"})}}},
  };
  for (const auto& [class_id, classes] : cases) {
    std::vector<Object::ClassEntry> listed;
    Object::CreateObject<Object::StaticFactory>(class_id)->ListClasses(listed);
    // Must stop the test on a mismatch, because the loop indexes the expected classes by the
    // listed count.
    ASSERT_EQ(listed.size(), classes.size()) << class_id;
    for (std::size_t i = 0; i < listed.size(); ++i) {
      EXPECT_EQ(listed[i].name, classes[i].first);
      EXPECT_EQ(listed[i].interface_ids, classes[i].second) << classes[i].first;
      EXPECT_TRUE(listed[i].reserved.empty());
    }
  }
}

}  // namespace
}  // namespace test
