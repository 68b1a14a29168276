// The library's static factory list, as the framework reads it.

#include <set>
#include <vector>

#include "library_export.h"
#include "support/child_process.h"
#include "support/test.h"
#include "zv/framework/object_manager.h"
#include "zv/runtime/factory.h"

namespace test {
namespace {

using Object::ClassEntry;
using Object::FactoryRegistration::Node;

/// In the order of their registration.
std::vector<FacePtr<Object::Factory>> GetFactories() {
  std::vector<FacePtr<Object::Factory>> factories;
  const auto* node =
      static_cast<const Node*>(LibraryExport<void*(int)>("Module_GetStaticList_2_zv2")(0));
  for (; node; node = node->next()) factories.insert(factories.begin(), node->factory());
  return factories;
}

std::vector<ClassEntry> GetClasses(const FacePtr<Object::Factory>& factory) {
  std::vector<ClassEntry> classes;
  if (const auto face = Query<Object::StaticFactory>(factory)) face->ListClasses(classes);
  return classes;
}

/// Its heads, each with a "|" behind it, and its class names.
std::set<BaseString> GetNames(const FacePtr<Object::Factory>& factory) {
  std::set<BaseString> heads;
  if (const auto face = Query<Object::DynamicFactory>(factory)) face->ListHeads(heads);
  std::set<BaseString> names;
  for (const BaseString& head : heads) names.insert(head + L"|");
  for (const ClassEntry& entry : GetClasses(factory)) names.insert(entry.name);
  return names;
}

TEST(FactoryList, HoldsEveryFactoryInItsPlace) {
  const std::set<BaseString> expected[] = {
      {L"Object::Remote::PROXY|IID_BaseFace", L"Object::Remote::STUB|IID_BaseFace"},
      {L"Object::Remote::CLIENT|", L"Object::Remote::PROTOCOL_LOCAL|",
       L"CID_Object::Remote::ClientFactory"},
      {L"Object::Remote::SERVER|", L"CID_Object::Remote::ServerFactory"},
      {L"CID_Io::Net::Tcp::Server_Creator"},
      {L"CID_Io::Net::Tcp::Client"},
      {L"CID_Io::Net::Tcp::Resolver"},
      {L"CID_Io::Net::Ssl::SocketFactory_Creator"},
      {L"Remote::PROTOCOL_TCP|", L"Remote::PROTOCOL_SSL|"},
      {L"Win32::PROTOCOL_NPIPE|"},
      {L"CID_Xml::Reader", L"CID_Xml::Writer"},
      {L"CID_Xml::Document"},
      {L"CID_Io::Bz2::Compressor_Creator", L"CID_Io::Bz2::Decompressor_Creator"},
      {L"CID_Io::Zip::PathFactory"},
      {L"CID_System::StandardIo"},
      {L"CID_System::SystemLogFactory"},
      {L"CID_System::StandardOutputLogFactory"},
      {L"CID_System::FileLogFactory"},
      {L"CID_System::Log_Default"},
      {L"CID_System::ActivityMonitor"},
      {L"CID_System::Session_Creator"},
      {L"CID_Win32::SystemNotificationSource"},
      {L"CID_Encryption::Derive"},
      {L"CID_Encryption::MD2Hash", L"CID_Encryption::MD4Hash", L"CID_Encryption::MD5Hash",
       L"CID_Encryption::SHA1Hash", L"CID_Encryption::SHA256Hash",
       L"CID_Encryption::HMAC_SHA1_Factory", L"CID_Encryption::HOTP_Factory"},
      {L"CID_Encryption::RandomFactory"},
      {L"CID_Encryption::StrongRandomFactory"},
      {L"CID_Encryption::Blowfish"},
      {L"CID_Encryption::AES"},
      {L"CID_Io::Memory::File"},
      {L"CID_Io::BufferingSink_Creator", L"CID_Io::BufferingSource_Creator"},
      {L"CID_Io::Memory::FileFactory"},
      {L"CID_Encryption::RSA"},
      {L"CID_Encryption::DerivePbkdf2"},
      {L"CID_Gfx::Surface_Creator"},
      {L"CID_Gfx::Pen_Creator"},
      {L"CID_Gfx::Brush_Creator"},
      {L"CID_Gfx::Bitmap_Creator"},
      {L"CID_Gui::ShowHelp", L"Object::Remote::PROXY|IID_Gui::ShowHelp",
       L"Object::Remote::STUB|IID_Gui::ShowHelp"},
      {L"CID_Gui::CommonDialogs", L"Object::Remote::PROXY|IID_Gui::CommonDialogs",
       L"Object::Remote::STUB|IID_Gui::CommonDialogs"},
      {L"CID_Gui::ClientInfo", L"Object::Remote::PROXY|IID_Gui::ClientInfo",
       L"Object::Remote::STUB|IID_Gui::ClientInfo"},
  };
  const auto factories = GetFactories();
  ASSERT_EQ(factories.size(), 39U);
  for (std::size_t i = 0; i < factories.size(); ++i) {
    EXPECT_EQ(GetNames(factories[i]), expected[i]) << "number " << i + 1;
    const bool is_transport = i + 1 == 8 || i + 1 == 9;
    EXPECT_EQ(!Query<Object::StaticFactory>(factories[i]), is_transport) << "number " << i + 1;
  }
}

TEST(FactoryList, EveryListedClassCanBeCreatedWithEachListedInterface) {
  KeepForProcess([] { Object::CreateObject<BaseFace>(L"CID_System::StandardIo"); });
  for (const auto& factory : GetFactories()) {
    for (const ClassEntry& entry : GetClasses(factory)) {
      ASSERT_FALSE(entry.interface_ids.empty()) << entry.name;
      EXPECT_EQ(entry.interface_ids.back(), BaseFace::kId) << entry.name;
      for (const BaseString& id : entry.interface_ids) {
        EXPECT_EQ(TextCodeOf([&] { GetObjectManager()->Create(entry.name, id.c_str()); }), L"");
      }
    }
  }
}

CHILD_PROGRAM(CountAtStart) { return static_cast<int>(LiveObjects::Count().zvbase); }

TEST(FactoryList, OnlyTheSessionTableLocksAFreshLibrary) {
  EXPECT_EQ(ChildProcess::Start("CountAtStart").Wait(), 1U);
}

}  // namespace
}  // namespace test
