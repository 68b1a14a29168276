// The library's static factory list, as the framework reads it.

#include <set>
#include <vector>

#include "support/child_process.h"
#include "support/factory_list.h"
#include "support/test.h"
#include "zv/framework/object_manager.h"
#include "zv/runtime/factory.h"

namespace test {
namespace {

using Object::ClassEntry;

/// Its heads, each with a "|" behind it, and its class names.
std::set<BaseString> GetNames(const FacePtr<Object::Factory>& factory) {
  std::set<BaseString> heads;
  if (const auto face = Query<Object::DynamicFactory>(factory)) face->ListHeads(heads);
  std::set<BaseString> names;
  for (const BaseString& head : heads) names.insert(head + L"|");
  for (const ClassEntry& entry : ListedClasses(factory)) names.insert(entry.name);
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
  const auto factories = LibraryFactories();
  ASSERT_EQ(factories.size(), 39U);
  for (std::size_t i = 0; i < factories.size(); ++i) {
    EXPECT_EQ(GetNames(factories[i]), expected[i]) << "number " << i + 1;
    const bool is_transport = i + 1 == 8 || i + 1 == 9;
    EXPECT_EQ(!Query<Object::StaticFactory>(factories[i]), is_transport) << "number " << i + 1;
  }
}

TEST(FactoryList, EveryFactoryListsTheInterfacesOfItsAnswers) {
  // The transports make ports by pattern, so they list nothing.
  const std::set<BaseString> expected[] = {
      {L"IID_Object::Remote::Proxy", L"IID_Object::Remote::Stub"},
      {L"IID_Object::Remote::ClientFactory"},
      {L"IID_Object::Remote::ServerFactory"},
      {L"IID_Io::Net::Tcp::Server::Creator"},
      {L"IID_Io::Net::Tcp::Client"},
      {L"IID_Io::Net::Tcp::Resolver"},
      {L"IID_Io::Net::Ssl::SocketFactory::Creator"},
      {},
      {},
      {L"IID_Xml::Reader", L"IID_Xml::Writer"},
      {L"IID_Xml::DocumentNode", L"IID_Xml::Document", L"IID_Xml::ParentNode", L"IID_Xml::Node"},
      {L"IID_Io::Bz2::Compressor::Creator", L"IID_Io::Bz2::Decompressor::Creator"},
      {L"IID_Io::Zip::PathFactory"},
      {L"IID_System::StandardIo"},
      {L"IID_System::LogFactory"},
      {L"IID_System::LogFactory"},
      {L"IID_System::LogFactory"},
      {L"IID_System::Log::Default", L"IID_Mt::CurrentThread::Notification"},
      {L"IID_System::ActivityMonitor", L"IID_Event::Observer"},
      {L"IID_System::Session::Creator"},
      {L"IID_Win32::SystemNotificationSource", L"IID_Win32::RawSystemNotificationSource::Observer",
       L"IID_Cleanup::Item"},
      {L"IID_Encryption::DeriveKeyFactory"},
      {L"IID_Encryption::Hash", L"IID_Io::Sink", L"IID_Encryption::MacFactory"},
      {L"IID_Encryption::RandomFactory"},
      {L"IID_Encryption::RandomFactory"},
      {L"IID_Encryption::SymFactory", L"IID_Encryption::KeyFactory",
       L"IID_Encryption::KeyImporter"},
      {L"IID_Encryption::SymFactory", L"IID_Encryption::KeyFactory",
       L"IID_Encryption::KeyImporter"},
      {L"IID_Io::File", L"IID_Io::DataAccessor"},
      {L"IID_Io::BufferingSink::Creator", L"IID_Io::BufferingSource::Creator"},
      {L"IID_Io::Memory::FileFactory"},
      {L"IID_Encryption::AsymFactory", L"IID_Encryption::KeyFactory",
       L"IID_Encryption::KeyImporter"},
      {L"IID_Encryption::DerivePbkdf2KeyFactory"},
      {L"IID_Gfx::Surface::Creator"},
      {L"IID_Gfx::Pen::Creator"},
      {L"IID_Gfx::Brush::Creator"},
      {L"IID_Gfx::Bitmap::Creator"},
      {L"IID_Gui::ShowHelp", L"IID_Gui::PropertySheetExtension"},
      {L"IID_Gui::CommonDialogs"},
      {L"IID_Gui::ClientInfo"},
  };
  // Those that are themselves the service list the factory's interfaces for it.
  const std::set<std::size_t> services = {4,  12, 13, 15, 16, 17, 20, 22, 24, 25,
                                          29, 30, 31, 32, 33, 34, 35, 36, 38};
  const auto factories = LibraryFactories();
  ASSERT_EQ(factories.size(), std::size(expected));
  for (std::size_t number = 1; number <= factories.size(); ++number) {
    std::set<BaseString> listed;
    for (const ClassEntry& entry : ListedClasses(factories[number - 1])) {
      listed.insert(entry.interface_ids.begin(), entry.interface_ids.end());
    }
    for (const BaseString& id : expected[number - 1]) {
      EXPECT_TRUE(listed.contains(id)) << "number " << number << " lacks " << id;
    }
    EXPECT_EQ(listed.contains(Object::StaticFactory::kId), services.contains(number))
        << "number " << number;
    EXPECT_EQ(listed.contains(Object::Factory::kId), services.contains(number))
        << "number " << number;
  }
}

TEST(FactoryList, EveryListedClassCanBeCreatedWithEachListedInterface) {
  KeepForProcess([] { Object::CreateObject<BaseFace>(L"CID_System::StandardIo"); });
  for (const auto& factory : LibraryFactories()) {
    for (const ClassEntry& entry : ListedClasses(factory)) {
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
