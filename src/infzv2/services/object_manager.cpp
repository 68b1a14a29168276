/*
 * Makes the object registry available as an object of its own: creating by class id and asking
 * whether a class is offered both pass straight through, with no state kept here.
 */
#include "zv/framework/object_manager.h"

#include "factories.h"
#include "infzv2/core/module_registry.h"
#include "zv/runtime/factory.h"

namespace {

class ObjectManagerImpl : public Object::TableFactory<Object::Manager> {
 public:
  ObjectManagerImpl() { OfferSelf<Manager>(); }

  FacePtr<BaseFace> Create(Clsid class_id, const wchar_t* interface_id) override {
    return Object::CreateObject(class_id, interface_id);
  }
  bool HasClass(Clsid class_id) override { return Object::IsClassOffered(class_id); }
};

}  // namespace

FacePtr<BaseFace> MakeObjectManagerFactory() { return Object::MakeFactory<ObjectManagerImpl>(); }
