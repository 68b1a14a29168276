#include "zv/framework/language.h"

#include <windows.h>

#include "factories.h"
#include "system_thread.h"
#include "zv/runtime/factory.h"

namespace Nls {
namespace {

class LanguageImpl : public Faces<Language> {
 public:
  explicit LanguageImpl(std::uint32_t id) : id_(id) {}

  Value GetProperty(Property property) override {
    return property == Property::kLangId ? Value(id_) : Value();
  }
  void MakeCurrent() override { Mt::SystemThread::GetThread().language_id = id_; }

 private:
  const std::uint32_t id_;
};

class LanguageFactory : public Object::TableFactory<Language::Creator> {
 public:
  LanguageFactory() { OfferSelf<Creator>(); }

  FacePtr<Language> CreateLanguage(std::uint32_t language_id) override {
    return Make<LanguageImpl>(language_id);
  }
  FacePtr<Language> GetCurrentLanguage() override { return CreateLanguage(InfraGetLangId()); }
};

}  // namespace

std::uint32_t InfraGetLangId() noexcept {
  const Mt::ThreadImpl* const thread = Mt::SystemThread::FindThread();
  return thread && thread->language_id ? *thread->language_id : GetUserDefaultUILanguage();
}

}  // namespace Nls

FacePtr<BaseFace> MakeLanguageFactory() { return Object::MakeFactory<Nls::LanguageFactory>(); }
