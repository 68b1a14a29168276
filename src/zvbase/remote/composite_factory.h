#pragma once

#include <cwchar>
#include <string_view>

#include "zv/runtime/factory.h"

namespace Object::Remote {

/// The text after `head` and a "|"; null when the name does not begin like that.
inline const wchar_t* FindTail(const wchar_t* name, std::wstring_view head) {
  const bool matches = std::wcsncmp(name, head.data(), head.size()) == 0;
  return matches && name[head.size()] == L'|' ? name + head.size() + 1 : nullptr;
}

/// The base of a factory that answers composite names, and is itself the class of `Service`.
template <class Service>
class CompositeFactory : public Faces<DynamicFactory, StaticFactory, Service> {
 public:
  void CreateAndQuery(const wchar_t* class_name, const wchar_t* interface_id,
                      FacePtr<BaseFace>& result) override {
    if (!class_name) return;
    if (!interface_id) interface_id = BaseFace::kId;
    if (std::wcscmp(class_name, Service::kClassId) == 0) {
      result = FacePtr<BaseFace>::Adopt(this->QueryInterface(interface_id));
    } else if (FacePtr<BaseFace> object = Create(class_name, interface_id)) {
      result = std::move(object);
    }
  }
  void CreateByName(const wchar_t* class_name, FacePtr<BaseFace>& result) override {
    CreateAndQuery(class_name, BaseFace::kId, result);
  }
  void ListClasses(std::vector<ClassEntry>& classes) override {
    classes.push_back({Service::kClassId, {Service::kId, BaseFace::kId}, {}});
  }

 protected:
  /// The face for a composite name; null for a name that the factory does not answer.
  virtual FacePtr<BaseFace> Create(const wchar_t* name, const wchar_t* interface_id) = 0;
};

}  // namespace Object::Remote
