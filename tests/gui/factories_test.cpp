// The classes that the drawing and dialog factories list, as the framework reads them.

#include <vector>

#include "support/factory_list.h"
#include "support/test.h"
#include "zv/runtime/factory.h"

namespace test {
namespace {

using Ids = std::vector<BaseString>;

struct Listed {
  BaseString name;
  Ids interface_ids;
};

TEST(GuiFactories, ListTheirClassesWithTheirInterfaces) {
  // A factory that is itself the service lists its own faces too.
  const auto service = [](const wchar_t* id) {
    return Ids{L"IID_Object::StaticFactory", L"IID_Object::Factory", L"IID_BaseFace", id,
               L"IID_BaseFace"};
  };
  const auto proxy = [](const wchar_t* id, Ids ids) {
    ids.insert(ids.end(), {L"IID_Object::Remote::Proxy", L"IID_BaseFace"});
    return Listed{BaseString(L"Object::Remote::PROXY|") + id, ids};
  };
  const auto stub = [](const wchar_t* id) {
    return Listed{BaseString(L"Object::Remote::STUB|") + id,
                  {L"IID_Object::Remote::Stub", L"IID_BaseFace"}};
  };
  const Ids help = {L"IID_Gui::ShowHelp", L"IID_Gui::PropertySheetExtension", L"IID_BaseFace"};
  const Ids dialogs = {L"IID_Gui::CommonDialogs", L"IID_BaseFace"};
  const Ids client_info = {L"IID_Gui::ClientInfo", L"IID_BaseFace"};

  const std::vector<Listed> expected[] = {
      {{L"CID_Gfx::Surface_Creator", service(L"IID_Gfx::Surface::Creator")}},
      {{L"CID_Gfx::Pen_Creator", service(L"IID_Gfx::Pen::Creator")}},
      {{L"CID_Gfx::Brush_Creator", service(L"IID_Gfx::Brush::Creator")}},
      {{L"CID_Gfx::Bitmap_Creator", service(L"IID_Gfx::Bitmap::Creator")}},
      {{L"CID_Gui::ShowHelp", help}, proxy(L"IID_Gui::ShowHelp", help), stub(L"IID_Gui::ShowHelp")},
      {{L"CID_Gui::CommonDialogs", service(L"IID_Gui::CommonDialogs")},
       proxy(L"IID_Gui::CommonDialogs", dialogs),
       stub(L"IID_Gui::CommonDialogs")},
      {{L"CID_Gui::ClientInfo", client_info},
       proxy(L"IID_Gui::ClientInfo", client_info),
       stub(L"IID_Gui::ClientInfo")},
  };

  // The last seven of the library's factories.
  const auto factories = LibraryFactories();
  ASSERT_GE(factories.size(), std::size(expected));
  const std::size_t first = factories.size() - std::size(expected);
  for (std::size_t index = 0; index < std::size(expected); ++index) {
    const std::vector<Object::ClassEntry> classes = ListedClasses(factories[first + index]);
    ASSERT_EQ(classes.size(), expected[index].size()) << "number " << index + 33;
    for (std::size_t entry = 0; entry < classes.size(); ++entry) {
      EXPECT_EQ(classes[entry].name, expected[index][entry].name);
      EXPECT_EQ(classes[entry].interface_ids, expected[index][entry].interface_ids)
          << classes[entry].name;
      EXPECT_EQ(classes[entry].reserved, L"") << classes[entry].name;
    }
  }
}

}  // namespace
}  // namespace test
