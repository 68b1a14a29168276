#pragma once

// How a module offers its classes:
//
//   struct CounterFactory : Object::TableFactory<> {
//     CounterFactory() { Offer<Counter>(L"CID_Demo::Counter"); }
//   };
//   const Object::FactoryRegistration::Node kNode(Object::MakeFactory<CounterFactory>(), "demo");
//
// The classes can be created once the module has called `Module::Start`.

#include <functional>
#include <set>
#include <utility>
#include <vector>

#include "zv/runtime/base_string.h"
#include "zv/runtime/impl.h"

namespace Object {

/// A class as its factory lists it.
struct ClassEntry {
  BaseString name;
  std::vector<BaseString> interface_ids;
  BaseString reserved;
};

/// Makes objects by class name, on any thread. Every factory is static or dynamic or both; the two
/// kinds share only the first operation.
struct Factory : BaseFace {
  using Base = BaseFace;
  static constexpr wchar_t kId[] = L"IID_Object::Factory";

  /// Stores the face for `interface_id` of a new object in `result`, or null when it has no such
  /// face. Leaves `result` alone for a name that the factory does not offer.
  virtual void CreateAndQuery(const wchar_t* class_name, const wchar_t* interface_id,
                              FacePtr<BaseFace>& result) = 0;
};

/// Offers a fixed set of class names.
struct StaticFactory : Factory {
  using Base = Factory;
  static constexpr wchar_t kId[] = L"IID_Object::StaticFactory";

  /// Stores a new object in `result`, or leaves it alone for a name that is not offered.
  virtual void CreateByName(const wchar_t* class_name, FacePtr<BaseFace>& result) = 0;
  /// Appends the offered classes.
  virtual void ListClasses(std::vector<ClassEntry>& classes) = 0;
};

/// Offers class names made of a head, a "|" and arguments.
struct DynamicFactory : Factory {
  using Base = Factory;
  static constexpr wchar_t kId[] = L"IID_Object::DynamicFactory";

  /// Adds the heads that the factory handles.
  virtual void ListHeads(std::set<BaseString>& heads) = 0;
  /// Empty: what a pattern makes is not known in advance.
  virtual ClassEntry GetClassEntry() { return {}; }
  /// Empty, for the same reason.
  virtual std::vector<ClassEntry> GetClassEntries() { return {}; }
};

/// The classes of a static factory, from which it both creates and lists.
class ClassTable {
 public:
  using Creator = std::function<FacePtr<BaseFace>()>;

  void Add(const BaseString& name, std::vector<BaseString> interface_ids, Creator create);
  /// Null for a name that is not in the table.
  FacePtr<BaseFace> Create(const wchar_t* name) const;
  void List(std::vector<ClassEntry>& classes) const;

 private:
  std::vector<std::pair<ClassEntry, Creator>> classes_;
};

/// The base of a static factory, whose constructor offers its classes. A factory that is itself a
/// service names that service's interfaces.
template <class... Services>
class TableFactory : public Faces<StaticFactory, Services...> {
 public:
  void CreateAndQuery(const wchar_t* class_name, const wchar_t* interface_id,
                      FacePtr<BaseFace>& result) override {
    if (const FacePtr<BaseFace> object = table_.Create(class_name)) {
      result = FacePtr<BaseFace>::Adopt(object->QueryInterface(interface_id));
    }
  }
  void CreateByName(const wchar_t* class_name, FacePtr<BaseFace>& result) override {
    if (FacePtr<BaseFace> object = table_.Create(class_name)) result = std::move(object);
  }
  void ListClasses(std::vector<ClassEntry>& classes) override { table_.List(classes); }

 protected:
  /// Creating `name` makes a new `T`.
  template <class T>
  void Offer(const BaseString& name) {
    Offer<T>(name, [] { return Make<T>(); });
  }
  /// Creating `name` calls `create`, which returns a `T`, new or shared.
  template <class T>
  void Offer(const BaseString& name, ClassTable::Creator create) {
    table_.Add(name, T::GetInterfaceIds(), std::move(create));
  }
  /// Creating `name` returns this factory's own face `Service`.
  template <class Service>
  void OfferSelf(const BaseString& name = Service::kClassId) {
    Offer<TableFactory>(name, [this] { return FacePtr<Service>(this); });
  }
  /// Like `OfferSelf`, but the class is listed without the factory's other interfaces.
  template <class Service>
  void OfferFace() {
    Offer<Faces<Service>>(Service::kClassId, [this] { return FacePtr<Service>(this); });
  }
  /// Makes an interface usable from other processes (zv/remote/proxy_impl.h).
  template <class Proxy, class Stub>
  void OfferRemote() {
    Proxy::AddTo(table_);
    Stub::AddTo(table_);
  }

 private:
  ClassTable table_;
};

namespace FactoryRegistration {

/// Factories count on a lock record of their own, so that they never keep their module loaded.
struct NoLockerFactory {
  static LockRecord& GetLockRecord() noexcept;
};

template <class F>
using FactoryImpl = Impl<F, NoLockerFactory>;

/// A static object that puts a factory at the head of its module's static factory list.
class Node {
 public:
  /// Throws "Cast<%s>" under `tag` when the object is no factory.
  Node(const FacePtr<BaseFace>& factory, const char* tag);
  Node(const Node&) = delete;
  Node& operator=(const Node&) = delete;

  /// The node that was registered before this one.
  const Node* next() const noexcept { return next_; }
  const FacePtr<Factory>& factory() const noexcept { return factory_; }

 private:
  const Node* next_ = nullptr;
  FacePtr<Factory> factory_;
};

}  // namespace FactoryRegistration

/// A new factory object, for a `FactoryRegistration::Node`.
template <class F, class... Args>
FacePtr<BaseFace> MakeFactory(Args&&... args) {
  return FactoryRegistration::FactoryImpl<F>::New(std::forward<Args>(args)...);
}

}  // namespace Object
