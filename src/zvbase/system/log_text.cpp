#include "log_text.h"

#include <string>

#include "zv/framework/language.h"

namespace System {
namespace {

constexpr LocalizedText kInformationWord[] = {{LocalizedText::kEnglish, L"Information"}, {}};
constexpr LocalizedText kWarningWord[] = {{LocalizedText::kEnglish, L"Warning"}, {}};
constexpr LocalizedText kErrorWord[] = {{LocalizedText::kEnglish, L"Error"}, {}};

const wchar_t* GetLevelWord(Log::Level level) {
  switch (level) {
    case Log::Level::kInformation:
      return SelectLocalizedText(kInformationWord);
    case Log::Level::kWarning:
      return SelectLocalizedText(kWarningWord);
    case Log::Level::kError:
      return SelectLocalizedText(kErrorWord);
  }
  return L"";
}

}  // namespace

BaseString FormatRecordLine(const BaseString& message, Log::Level level) {
  return BaseString::FromFormat(L"%s: %s\n", GetLevelWord(level), message);
}

BaseString FormatErrorLines(const Error& error) {
  std::wstring lines;
  for (std::size_t row = 0; row < error.layers().size(); ++row) {
    const BaseString line =
        BaseString::FromFormat(L"%16s|%s\n", error.GetTextCode(row), error.GetDescription(row));
    lines += line.view();
  }
  return BaseString(lines);
}

}  // namespace System
