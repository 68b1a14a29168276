#include "support/factory_list.h"

#include <stdexcept>

#include "support/library_export.h"

namespace test {
namespace {

using Ids = std::vector<BaseString>;

/// What the factories offer, in the order of their registration. Each class lists the faces of
/// its answers in their order, each followed by its bases, and a factory that is itself the
/// service begins with its own faces.
std::vector<Offer> MakeOffers() {
  const auto join = [](Ids ids, const Ids& more) {
    ids.insert(ids.end(), more.begin(), more.end());
    return ids;
  };
  const Ids factory = {L"IID_Object::StaticFactory", L"IID_Object::Factory", L"IID_BaseFace"};
  const auto service = [&](const wchar_t* id) { return join(factory, {id, L"IID_BaseFace"}); };
  // A component whose factory also makes the proxy and stub of its first interface.
  const auto remote = [&](const wchar_t* class_id, const Ids& own, const Ids& ids) {
    const BaseString& id = ids.front();
    return Listing{{class_id, own},
                   {BaseString(L"Object::Remote::PROXY|") + id,
                    join(ids, {L"IID_Object::Remote::Proxy", L"IID_BaseFace"})},
                   {BaseString(L"Object::Remote::STUB|") + id,
                    {L"IID_Object::Remote::Stub", L"IID_BaseFace"}}};
  };
  const Ids digest = {L"IID_Encryption::Hash", L"IID_Io::Sink", L"IID_BaseFace"};
  const Ids mac = {L"IID_Encryption::MacFactory", L"IID_BaseFace"};
  const Ids keys = {L"IID_Encryption::KeyFactory", L"IID_BaseFace", L"IID_Encryption::KeyImporter",
                    L"IID_BaseFace"};
  const Ids sym = join({L"IID_Encryption::SymFactory"}, keys);
  const Ids bz2 = join(factory, {L"IID_Io::Bz2::Compressor::Creator", L"IID_BaseFace",
                                 L"IID_Io::Bz2::Decompressor::Creator", L"IID_BaseFace"});
  const Ids buffering = join(factory, {L"IID_Io::BufferingSource::Creator", L"IID_BaseFace",
                                       L"IID_Io::BufferingSink::Creator", L"IID_BaseFace"});
  const Ids log = service(L"IID_System::LogFactory");
  const Ids random = service(L"IID_Encryption::RandomFactory");
  const Ids help = {L"IID_Gui::ShowHelp", L"IID_Gui::PropertySheetExtension", L"IID_BaseFace"};
  const Ids dialogs = {L"IID_Gui::CommonDialogs", L"IID_BaseFace"};
  const Ids client_info = {L"IID_Gui::ClientInfo", L"IID_BaseFace"};
  return {
      {{},
       {{L"Object::Remote::PROXY|IID_BaseFace",
         {L"IID_BaseFace", L"IID_Object::Remote::Proxy", L"IID_BaseFace"}},
        {L"Object::Remote::STUB|IID_BaseFace", {L"IID_Object::Remote::Stub", L"IID_BaseFace"}}}},
      {{L"Object::Remote::CLIENT", L"Object::Remote::PROTOCOL_LOCAL"},
       {{L"CID_Object::Remote::ClientFactory",
         {L"IID_Object::Remote::ClientFactory", L"IID_BaseFace"}}}},
      {{L"Object::Remote::SERVER"},
       {{L"CID_Object::Remote::ServerFactory",
         {L"IID_Object::Remote::ServerFactory", L"IID_BaseFace"}}}},
      {{}, {{L"CID_Io::Net::Tcp::Server_Creator", service(L"IID_Io::Net::Tcp::Server::Creator")}}},
      {{}, {{L"CID_Io::Net::Tcp::Client", {L"IID_Io::Net::Tcp::Client", L"IID_BaseFace"}}}},
      {{}, {{L"CID_Io::Net::Tcp::Resolver", {L"IID_Io::Net::Tcp::Resolver", L"IID_BaseFace"}}}},
      {{},
       {{L"CID_Io::Net::Ssl::SocketFactory_Creator",
         {L"IID_Io::Net::Ssl::SocketFactory::Creator", L"IID_BaseFace"}}}},
      {{L"Remote::PROTOCOL_TCP", L"Remote::PROTOCOL_SSL"}, {}},
      {{L"Win32::PROTOCOL_NPIPE"}, {}},
      {{},
       {{L"CID_Xml::Reader", {L"IID_Xml::Reader", L"IID_BaseFace"}},
        {L"CID_Xml::Writer", {L"IID_Xml::Writer", L"IID_BaseFace"}}}},
      {{},
       {{L"CID_Xml::Document",
         {L"IID_Xml::DocumentNode", L"IID_Xml::Document", L"IID_Xml::ParentNode", L"IID_Xml::Node",
          L"IID_BaseFace"}}}},
      {{},
       {{L"CID_Io::Bz2::Compressor_Creator", bz2}, {L"CID_Io::Bz2::Decompressor_Creator", bz2}}},
      {{}, {{L"CID_Io::Zip::PathFactory", service(L"IID_Io::Zip::PathFactory")}}},
      {{}, {{L"CID_System::StandardIo", {L"IID_System::StandardIo", L"IID_BaseFace"}}}},
      {{}, {{L"CID_System::SystemLogFactory", log}}},
      {{}, {{L"CID_System::StandardOutputLogFactory", log}}},
      {{}, {{L"CID_System::FileLogFactory", log}}},
      {{},
       {{L"CID_System::Log_Default",
         {L"IID_System::Log::Default", L"IID_BaseFace", L"IID_Mt::CurrentThread::Notification",
          L"IID_BaseFace"}}}},
      {{},
       {{L"CID_System::ActivityMonitor",
         {L"IID_System::ActivityMonitor", L"IID_Event::Observer", L"IID_BaseFace"}}}},
      {{}, {{L"CID_System::Session_Creator", service(L"IID_System::Session::Creator")}}},
      {{},
       {{L"CID_Win32::SystemNotificationSource",
         {L"IID_Win32::SystemNotificationSource", L"IID_Cleanup::Item", L"IID_BaseFace",
          L"IID_Win32::RawSystemNotificationSource::Observer", L"IID_BaseFace"}}}},
      {{}, {{L"CID_Encryption::Derive", service(L"IID_Encryption::DeriveKeyFactory")}}},
      {{},
       {{L"CID_Encryption::MD2Hash", digest},
        {L"CID_Encryption::MD4Hash", digest},
        {L"CID_Encryption::MD5Hash", digest},
        {L"CID_Encryption::SHA1Hash", digest},
        {L"CID_Encryption::SHA256Hash", digest},
        {L"CID_Encryption::HMAC_SHA1_Factory", mac},
        {L"CID_Encryption::HOTP_Factory", mac}}},
      {{}, {{L"CID_Encryption::RandomFactory", random}}},
      {{}, {{L"CID_Encryption::StrongRandomFactory", random}}},
      {{}, {{L"CID_Encryption::Blowfish", sym}}},
      {{}, {{L"CID_Encryption::AES", sym}}},
      {{},
       {{L"CID_Io::Memory::File", {L"IID_Io::File", L"IID_Io::DataAccessor", L"IID_BaseFace"}}}},
      {{},
       {{L"CID_Io::BufferingSource_Creator", buffering},
        {L"CID_Io::BufferingSink_Creator", buffering}}},
      {{}, {{L"CID_Io::Memory::FileFactory", service(L"IID_Io::Memory::FileFactory")}}},
      {{}, {{L"CID_Encryption::RSA", join(join(factory, {L"IID_Encryption::AsymFactory"}), keys)}}},
      {{}, {{L"CID_Encryption::DerivePbkdf2", service(L"IID_Encryption::DerivePbkdf2KeyFactory")}}},
      {{}, {{L"CID_Gfx::Surface_Creator", service(L"IID_Gfx::Surface::Creator")}}},
      {{}, {{L"CID_Gfx::Pen_Creator", service(L"IID_Gfx::Pen::Creator")}}},
      {{}, {{L"CID_Gfx::Brush_Creator", service(L"IID_Gfx::Brush::Creator")}}},
      {{}, {{L"CID_Gfx::Bitmap_Creator", service(L"IID_Gfx::Bitmap::Creator")}}},
      {{}, remote(L"CID_Gui::ShowHelp", help, help)},
      {{}, remote(L"CID_Gui::CommonDialogs", service(L"IID_Gui::CommonDialogs"), dialogs)},
      {{}, remote(L"CID_Gui::ClientInfo", client_info, client_info)},
  };
}

}  // namespace

std::vector<FacePtr<Object::Factory>> LibraryFactories() {
  // The list holds the newest first.
  std::vector<FacePtr<Object::Factory>> factories;
  const auto* node = static_cast<const Object::FactoryRegistration::Node*>(
      LibraryExport<void*(int)>("Module_GetStaticList_2_zv2")(0));
  for (; node; node = node->next()) factories.insert(factories.begin(), node->factory());
  return factories;
}

std::vector<Object::ClassEntry> ListedClasses(const FacePtr<Object::Factory>& factory) {
  std::vector<Object::ClassEntry> classes;
  if (const auto listing = Query<Object::StaticFactory>(factory)) listing->ListClasses(classes);
  return classes;
}

FacePtr<Object::StaticFactory> FactoryListing(const wchar_t* class_id) {
  for (const auto& factory : LibraryFactories()) {
    for (const Object::ClassEntry& entry : ListedClasses(factory)) {
      if (entry.name == class_id) return Query<Object::StaticFactory>(factory);
    }
  }
  return nullptr;
}

Listing ListingOf(const FacePtr<Object::Factory>& factory) {
  Listing listing;
  for (const Object::ClassEntry& entry : ListedClasses(factory)) {
    listing.emplace_back(entry.name, entry.interface_ids);
  }
  return listing;
}

const std::vector<Offer>& LibraryOffers() {
  static const std::vector<Offer> offers = MakeOffers();
  return offers;
}

const Listing& OfferListing(const BaseString& class_id) {
  for (const Offer& offer : LibraryOffers()) {
    for (const auto& [name, ids] : offer.classes) {
      if (name == class_id) return offer.classes;
    }
  }
  throw std::invalid_argument("no factory offers this class");
}

}  // namespace test
