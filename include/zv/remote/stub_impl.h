#pragma once

// How a stub is written; zv/remote/proxy_impl.h shows its proxy:
//
//   struct CounterStub : Object::Remote::StubImpl<Counter, CounterStub> {
//     void Dispatch(std::uint32_t method, CallReadArchive& in, CallWriteArchive& out) override {
//       switch (method) {
//         case kAdd: return Serve(&Counter::Add, in, out);
//         default: throw Error::WithLayer(ErrorCode::kMalformed);
//       }
//     }
//   };

#include <tuple>
#include <type_traits>

#include "zv/remote/marshal.h"
#include "zv/remote/proxy_stub.h"
#include "zv/runtime/factory.h"

namespace Object::Remote {

/// The base of `Self`, the stub of the interface `Face`.
template <class Face, class Self>
class StubImpl : public Faces<Stub> {
 public:
  /// For `TableFactory::OfferRemote`.
  static void AddTo(ClassTable& table) {
    table.Add(StubClassName(Face::kId), GetInterfaceIds(), [] { return Make<Self>(); });
  }

  void Bind(BaseFace* face) override { object_ = static_cast<Face*>(face); }

 protected:
  /// Throws "stb-unbound" before `Bind`.
  Face& object() const {
    if (!object_) throw Error::WithInternalLayer("stb-unbound", kErrorTag);
    return *object_;
  }

  /// Reads the operation's arguments, calls it, and writes its result and its `InOut` arguments.
  template <class Result, class Owner, class... Parameters>
  void Serve(Result (Owner::*operation)(Parameters...), [[maybe_unused]] CallReadArchive& arguments,
             CallWriteArchive& results) const {
    // Braces, so that they are read from left to right.
    std::tuple<std::decay_t<Parameters>...> values{
        ReadValue<std::decay_t<Parameters>>(arguments)...};
    const auto call = [&](std::decay_t<Parameters>&... value) {
      if constexpr (std::is_void_v<Result>) {
        (object().*operation)(value...);
      } else {
        WriteValues(results, (object().*operation)(value...));
      }
      ((InOut<Parameters> ? WriteValues(results, value) : void()), ...);
    };
    std::apply(call, values);
  }

 private:
  Face* object_ = nullptr;
};

}  // namespace Object::Remote
