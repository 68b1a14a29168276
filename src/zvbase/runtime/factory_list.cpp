// The library's factories. Their order is part of the module's interface: the static list runs
// from the last one here back to the first.

#include "zv/runtime/factory.h"
#include "zvbase/encryption/factories.h"
#include "zvbase/gui/factories.h"
#include "zvbase/io/factories.h"
#include "zvbase/net/factories.h"
#include "zvbase/remote/factories.h"
#include "zvbase/system/factories.h"
#include "zvbase/xml/factories.h"

namespace {

// The first call into infzv2, which loads it.
[[maybe_unused]] const std::uint32_t kFirstLanguageId = Nls::InfraGetLangId();

const Object::FactoryRegistration::Node kFactories[] = {
    // 1 to 3: remote objects.
    {Object::Remote::MakeProxyStubFactory(), "remote"},
    {Object::Remote::MakeClientFactory(), "remote"},
    {Object::Remote::MakeServerFactory(), "remote"},

    // 4 to 9: sockets and transports.
    {Io::Net::MakeTcpServerFactory(), "tcp"},
    {Io::Net::MakeTcpClientFactory(), "tcp"},
    {Io::Net::MakeTcpResolverFactory(), "tcp"},
    {Io::Net::MakeSslFactory(), "ssl"},
    {Io::Net::MakeTcpTransportFactory(), "rptcp"},
    {Io::Net::MakePipeTransportFactory(), "rpnpipe"},

    // 10 and 11: XML.
    {Xml::MakeReaderWriterFactory(), "xml"},
    {Xml::MakeDocumentFactory(), "xml"},

    // 12 to 14: compression, archives and standard I/O.
    {Io::MakeBz2Factory(), "bz2"},
    {Io::MakeZipFactory(), "zip"},
    {Io::MakeStandardIoFactory(), "stdio"},

    // 15 to 21: system services.
    {System::MakeEventLogFactory(), "log"},
    {System::MakeStandardOutputLogFactory(), "log"},
    {System::MakeFileLogFactory(), "log"},
    {System::MakeLogDefaultFactory(), "log"},
    {System::MakeActivityMonitorFactory(), "actmon"},
    {System::MakeSessionFactory(), "session"},
    {Win32::MakeSystemNotificationSourceFactory(), "sysnotify"},

    // 22 to 27: digests, random sources and secret keys.
    {Encryption::MakeDeriveKeyFactory(), "shared"},
    {Encryption::MakeHashFactory(), "hash"},
    {Encryption::MakeRandomFactory(), "random"},
    {Encryption::MakeStrongRandomFactory(), "random"},
    {Encryption::MakeBlowfishFactory(), "bfenc"},
    {Encryption::MakeAesFactory(), "aes"},

    // 28 to 30: memory files and buffers.
    {Io::MakeMemoryFactory(), "memory"},
    {Io::MakeBufferFactory(), "memory"},
    {Io::MakeFileOnSourceFactory(), "memory"},

    // 31 and 32: RSA and PBKDF2.
    {Encryption::MakeRsaFactory(), "rsa"},
    {Encryption::MakeDerivePbkdf2KeyFactory(), "pbkdf2"},

    // 33 to 39: graphics and user interface.
    {Gfx::MakeSurfaceFactory(), "gfx"},
    {Gfx::MakePenFactory(), "gfx"},
    {Gfx::MakeBrushFactory(), "gfx"},
    {Gfx::MakeBitmapFactory(), "gfx"},
    {Gui::MakeShowHelpFactory(), "basegui"},
    {Gui::MakeCommonDialogsFactory(), "basegui"},
    {Gui::MakeClientInfoFactory(), "clinfo"},
};

}  // namespace
