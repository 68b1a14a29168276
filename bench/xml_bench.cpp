#include <msxml2.h>
#include <objbase.h>

#include <functional>
#include <string>

#include "support/bench.h"
#include "zv/runtime/create_object.h"
#include "zv/runtime/unique_handle.h"
#include "zv/xml/reader.h"
#include "zv/xml/writer.h"

namespace {

constexpr int kRecords = 100'000;

/// About 80 characters for each record.
BaseString MakeRecords(int count) {
  std::wstring text = L"<records>\n";
  constexpr wchar_t kRecord[] =
      L"<record id=\"%d\" kind=\"a\"><name>User %d</name><note>&lt;</note></record>\n";
  for (int i = 0; i < count; ++i) text += BaseString::FromFormat(kRecord, i, i).view();
  return BaseString(text + L"</records>");
}

/// Both sides make a document, fill it and release it.
void Parse() {
  const BaseString text = MakeRecords(kRecords);
  const auto reader = Object::CreateObject<Xml::Reader>();
  const auto ours = [&] { bench::Require(bool(reader->Parse(text)->GetRootElement())); };

  bench::Require(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  const ScopeExit leave_com(CoUninitialize);
  CLSID class_id;
  bench::Require(SUCCEEDED(CLSIDFromProgID(L"Msxml2.DOMDocument.6.0", &class_id)));
  const UniqueHandle<BSTR, SysFreeString> com_text(SysAllocString(text.c_str()));
  const auto msxml = [&] {
    IXMLDOMDocument* document = nullptr;
    bench::Require(
        SUCCEEDED(CoCreateInstance(class_id, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                   reinterpret_cast<void**>(&document))));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    document->loadXML(com_text.get(), &loaded);
    document->Release();
    bench::Require(loaded == VARIANT_TRUE);
  };
  bench::Compare("xml-parse", bench::kMilliseconds, 1, ours, msxml);
}

/// Compares the work that `prepare` returns for `size` with that for a tenth of it.
void CompareGrowth(const char* name, int size,
                   const std::function<std::function<void()>(int)>& prepare) {
  bench::Compare(name, bench::kMilliseconds, 1, prepare(size), prepare(size / 10));
}

std::function<void()> PrepareWriting(int records) {
  const BaseString text = MakeRecords(records);
  return [writer = Object::CreateObject<Xml::Writer>(), least = text.length(),
          document = Object::CreateObject<Xml::Reader>()->Parse(text)] {
    bench::Require(writer->Write(document).length() > least);
  };
}

std::function<void()> PrepareLongText(int lines) {
  std::wstring text = L"<text>";
  for (int i = 0; i < lines; ++i) text += L"One line of a long text, with an &amp; in it.\n";
  return [reader = Object::CreateObject<Xml::Reader>(), text = BaseString(text + L"</text>")] {
    bench::Require(reader->Parse(text)->GetRootElement()->GetChildren().size() == 1);
  };
}

}  // namespace

void bench::Run() {
  Parse();
  CompareGrowth("xml-write-growth", kRecords, PrepareWriting);
  CompareGrowth("xml-long-text-growth", 200'000, PrepareLongText);
}
