#pragma once

// How a proxy is written, and offered together with its stub (zv/remote/stub_impl.h):
//
//   struct CounterProxy : Object::Remote::ProxyImpl<Counter, CounterProxy> {
//     std::uint32_t Add(std::uint32_t step) override { return Forward(kAdd, &Counter::Add, step); }
//   };
//   struct CounterFactory : Object::TableFactory<> {
//     CounterFactory() { OfferRemote<CounterProxy, CounterStub>(); }
//   };
//
// A weak reference to a proxy is weak in the peer too: once no strong one is left, the peer's
// object may die, and locking the reference asks the peer.

#include <cstdint>
#include <cwchar>
#include <type_traits>

#include "zv/remote/marshal.h"
#include "zv/remote/proxy_link.h"
#include "zv/runtime/factory.h"

namespace Object::Remote {

/// The `BaseFace` operations of the proxy `T`. Weak references keep a proxy alive, since they
/// need it in order to ask the peer.
template <class T>
class ProxyCompletion final : public ImplHeap<T, ProxyCompletion<T>, Module> {
 public:
  using ImplHeap<T, ProxyCompletion, Module>::ImplHeap;

  bool AddRef() noexcept override {
    this->link_.AddStrong();
    this->lifetime_.AddRef();
    return true;
  }

  BaseFace* QueryInterface(const wchar_t* interface_id) override {
    BaseFace* const own = this->FindInterface(interface_id);
    if (!interface_id) {
      if (!this->link_.Strengthen()) return nullptr;
      this->lifetime_.AddRef();
      return own;
    }
    // To the peer an empty id stands for any interface, so that one is not passed on.
    if (own ? std::wcscmp(interface_id, BaseFace::kId) == 0 : *interface_id != 0) {
      if (const auto target = this->link_.GetTarget()) {
        return target->Acquire(interface_id).Detach();
      }
    }
    if (own) AddRef();
    return own;
  }

  const void* GetIdentity() noexcept override {
    const void* const remote = this->link_.GetIdentity();
    return remote ? remote : ToBaseFace<T>(this);
  }

  void AttachWeakReference(BaseFace::WeakReference* reference) noexcept override {
    if (this->lifetime_.Attach(reference) && this->link_.AddWeak(reference)) {
      this->lifetime_.AddRef();
    }
  }

  LockRecord* Release() noexcept override {
    this->link_.DropStrong();
    return this->DropCount();
  }

  LockRecord* DetachWeakReference(BaseFace::WeakReference* reference) noexcept override {
    if (!reference) return this->DropCount();
    this->lifetime_.Detach(reference);
    return this->link_.DropWeak(reference) ? this->DropCount() : nullptr;
  }
};

/// The base of `Self`, the proxy of the interface `Face`. An operation that is not offered
/// remotely throws "not-impl" under its component's tag.
template <class Face, class Self>
class ProxyImpl : public Faces<Face, Proxy> {
 public:
  template <class T>
  using Completion = ProxyCompletion<T>;

  /// For `TableFactory::OfferRemote`.
  static void AddTo(ClassTable& table) {
    table.Add(ProxyClassName(Face::kId), Self::GetInterfaceIds(), [] { return Make<Self>(); });
  }

  void Bind(const FacePtr<Proxy::Target>& target,
            const BaseFace::WeakReference* target_record) override {
    link_.Bind(target, target_record);
  }
  FacePtr<Proxy::Target> GetBoundTarget() override { return link_.GetTarget(); }

 protected:
  /// Calls a method with these arguments, and returns its results for `ReadValue`.
  template <class... Values>
  CallReadArchive CallMethod(std::uint32_t method, const Values&... values) {
    CallWriteArchive arguments;
    WriteValues(arguments, values...);
    return link_.Call(method, arguments);
  }

  /// Calls a method that travels just as the operation is declared: its arguments in their order,
  /// and back its result and then its `InOut` arguments.
  template <class Result, class Owner, class... Parameters>
  Result Forward(std::uint32_t method, Result (Owner::* /*operation*/)(Parameters...),
                 std::type_identity_t<Parameters>... values) {
    CallReadArchive results = CallMethod(method, values...);
    if constexpr (std::is_void_v<Result>) {
      (ReadBack<Parameters>(results, values), ...);
    } else {
      auto result = ReadValue<Result>(results);
      (ReadBack<Parameters>(results, values), ...);
      return result;
    }
  }

 private:
  template <class T>
  friend class ProxyCompletion;

  template <class Parameter, class T>
  static void ReadBack(CallReadArchive& results, T& value) {
    if constexpr (InOut<Parameter>) value = ReadValue<T>(results);
  }

  ProxyLink link_;
};

}  // namespace Object::Remote
