#pragma once

#include <cstdint>

#include "zv/runtime/value.h"

namespace Nls {

struct Language : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Nls::Language";

  struct Creator;
  enum class Property : std::uint32_t { kLangId };

  /// Throws "bad val type %d" under `tag` when the language reports something else than a number.
  std::uint32_t GetLangId(const char* tag) { return GetProperty(Property::kLangId).GetNumber(tag); }

  virtual void Reserved6() {}
  /// Empty for a property that the language does not have.
  virtual Value GetProperty(Property property) = 0;
  /// Makes this the user-interface language of the calling thread, and of no other.
  virtual void MakeCurrent() = 0;
};

struct Language::Creator : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Nls::Language::Creator";
  static constexpr wchar_t kClassId[] = L"CID_Nls::Language_Creator";

  virtual FacePtr<Language> CreateLanguage(std::uint32_t language_id) = 0;
  virtual void Reserved7() {}
  /// The language of `Nls::InfraGetLangId`.
  virtual FacePtr<Language> GetCurrentLanguage() = 0;
};

}  // namespace Nls

/// One entry of a table of translations, which an entry with a null text ends.
struct LocalizedText {
  static constexpr std::uint32_t kEnglish = 1033;

  std::uint32_t language_id = 0;
  const wchar_t* text = nullptr;
};

/// The table's text for the calling thread's language, else its first; null for an empty table.
inline const wchar_t* SelectLocalizedText(const LocalizedText* table) noexcept {
  const std::uint32_t language_id = Nls::GetCurrentLangId();
  for (const LocalizedText* entry = table; entry->text; ++entry) {
    if (entry->language_id == language_id) return entry->text;
  }
  return table->text;
}
