/*
 * Times the XML reader and writer against MSXML and pugixml on generated records, and then against
 * themselves at a tenth of the size. Inputs, and for writing also the parsed trees, are made
 * before the clock starts. Each task checks its result inside the timed part with a test that is
 * cheap next to the work.
 */
#include <msxml2.h>
#include <objbase.h>

#include <functional>
#include <pugixml.hpp>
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
  // The `&lt;` in every record makes parsers resolve an entity and writers escape it again.
  for (int i = 0; i < count; ++i) text += BaseString::FromFormat(kRecord, i, i).view();
  return BaseString(text + L"</records>");
}

/// Both sides make a document, fill it and release it.
void Parse() {
  const BaseString text = MakeRecords(kRecords);
  const auto reader = Object::CreateObject<Xml::Reader>();
  const auto ours = [&] { bench::Require(bool(reader->Parse(text)->GetRootElement())); };

  bench::Require(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
  // Runs even if a check below throws. It is declared before `com_text`, so the string is freed
  // first.
  const ScopeExit leave_com(CoUninitialize);
  CLSID class_id;
  // The class is looked up once, so that only creation and parsing are timed.
  bench::Require(SUCCEEDED(CLSIDFromProgID(L"Msxml2.DOMDocument.6.0", &class_id)));
  const UniqueHandle<BSTR, SysFreeString> com_text(SysAllocString(text.c_str()));
  const auto msxml = [&] {
    IXMLDOMDocument* document = nullptr;
    bench::Require(
        SUCCEEDED(CoCreateInstance(class_id, nullptr, CLSCTX_INPROC_SERVER, IID_IXMLDOMDocument,
                                   reinterpret_cast<void**>(&document))));
    VARIANT_BOOL loaded = VARIANT_FALSE;
    document->loadXML(com_text.get(), &loaded);
    // Released before the check, so that a failed load doesn't leave the document behind.
    document->Release();
    bench::Require(loaded == VARIANT_TRUE);
  };
  bench::Compare("xml-parse", bench::kMilliseconds, 1, ours, msxml);
}

/// Both sides read the same UTF-16 text into a tree of their own, and free it.
void ParseAgainstPugixml() {
  const BaseString text = MakeRecords(kRecords);
  const auto reader = Object::CreateObject<Xml::Reader>();
  const auto ours = [&] { bench::Require(bool(reader->Parse(text)->GetRootElement())); };
  const auto pugi = [&] {
    pugi::xml_document document;
    // pugixml takes the size in bytes, and `wchar_t` has two on Windows. The encoding is stated,
    // so nothing has to be detected.
    const auto result = document.load_buffer(text.c_str(), text.length() * sizeof(wchar_t),
                                             pugi::parse_default, pugi::encoding_utf16_le);
    bench::Require(result && document.first_child());
  };
  bench::Compare("xml-parse-vs-pugixml", bench::kMilliseconds, 1, ours, pugi);
}

/// Collects what pugixml writes, as a string of UTF-16 code units.
struct WideCollector : pugi::xml_writer {
  std::wstring text;
  void write(const void* data, std::size_t size) override {
    // pugixml may deliver the text in several chunks and gives sizes in bytes, so 10 bytes add 5
    // code units.
    text.append(static_cast<const wchar_t*>(data), size / sizeof(wchar_t));
  }
};

/// Both sides write their tree of the same text as indented UTF-16 text.
void WriteAgainstPugixml() {
  const BaseString text = MakeRecords(kRecords);
  const auto writer = Object::CreateObject<Xml::Writer>();
  const auto document = Object::CreateObject<Xml::Reader>()->Parse(text);
  // The source has each record on one line, so indented output must be longer. A shorter text
  // would mean that content was lost.
  const auto ours = [&] { bench::Require(writer->Write(document).length() > text.length()); };
  pugi::xml_document pugi_document;
  bench::Require(bool(pugi_document.load_buffer(text.c_str(), text.length() * sizeof(wchar_t),
                                                pugi::parse_default, pugi::encoding_utf16_le)));
  const auto pugi = [&] {
    // New in each run, so that the growth of the string counts as part of writing.
    WideCollector collector;
    pugi_document.save(collector, "  ", pugi::format_default, pugi::encoding_utf16_le);
    bench::Require(collector.text.length() > text.length());
  };
  bench::Compare("xml-write-vs-pugixml", bench::kMilliseconds, 1, ours, pugi);
}

/// Compares the work that `prepare` returns for `size` with that for a tenth of it.
void CompareGrowth(const char* name, int size,
                   const std::function<std::function<void()>(int)>& prepare) {
  // `prepare` runs twice before the comparison starts, and only the tasks that it returns are
  // timed. A ratio near 10 means that the time grows in line with the size.
  bench::Compare(name, bench::kMilliseconds, 1, prepare(size), prepare(size / 10));
}

std::function<void()> PrepareWriting(int records) {
  const BaseString text = MakeRecords(records);
  // The writer and the parsed document are captured once and used again by every call.
  return [writer = Object::CreateObject<Xml::Writer>(), least = text.length(),
          document = Object::CreateObject<Xml::Reader>()->Parse(text)] {
    bench::Require(writer->Write(document).length() > least);
  };
}

std::function<void()> PrepareLongText(int lines) {
  std::wstring text = L"<text>";
  for (int i = 0; i < lines; ++i) text += L"One line of a long text, with an &amp; in it.\n";
  return [reader = Object::CreateObject<Xml::Reader>(), text = BaseString(text + L"</text>")] {
    // The entity in each line interrupts the text, yet all lines must end up in one child. Joining
    // the parts by copying everything so far each time would show as a ratio well above 10.
    bench::Require(reader->Parse(text)->GetRootElement()->GetChildren().size() == 1);
  };
}

}  // namespace

void bench::Run() {
  Parse();
  ParseAgainstPugixml();
  WriteAgainstPugixml();
  CompareGrowth("xml-write-growth", kRecords, PrepareWriting);
  CompareGrowth("xml-long-text-growth", 200'000, PrepareLongText);
}
