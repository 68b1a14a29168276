#include "zv/remote/client.h"

#include <cwchar>

#include "composite_factory.h"
#include "connected_side.h"
#include "factories.h"
#include "stack_room.h"
#include "zv/framework/object_manager.h"

namespace Object::Remote {
namespace {

constexpr wchar_t kPipeProtocol[] = L"Win32::PROTOCOL_NPIPE";

/// Where a client name leads.
struct Route {
  /// Null for this process.
  FacePtr<ConnectedSide> side;
  /// The port name under which the peer has to pass the request on; empty if it is the last.
  BaseString onward_port;
  /// Points into the name, which would otherwise be copied for each level of a nested one.
  const wchar_t* class_id = L"";
};

/// Follows the chain of incoming calls for `steps`: a number, "all", or nothing for one.
void GoBack(const wchar_t* steps, Route& route) {
  BaseString onward_steps = steps;
  if (_wcsicmp(steps, L"all") != 0) {
    // Leading digits only: `wcstoul` would also take a space or a sign, and turn "-1" into a
    // number of steps that no caller asked for.
    if (*steps && (*steps < L'0' || *steps > L'9')) {
      throw Error::WithInternalLayer("bad-backsvr-param(%s)", kErrorTag, steps);
    }
    const std::uint32_t count = *steps ? std::wcstoul(steps, nullptr, 10) : 1;
    if (count == 0) return;
    onward_steps = count == 1 ? BaseString() : BaseString::FromFormat(L"%u", count - 1);
  }
  route.side = ConnectedSide::FindCaller();
  if (route.side && !onward_steps.empty()) {
    route.onward_port = BaseString::JoinWithBar(kBackProtocol, onward_steps);
  }
}

/// `tail` is a port name in parentheses, then a class id.
Route Connect(const wchar_t* tail, std::uint32_t version, const FacePtr<AccessPolicy>& policy) {
  Route route;
  const wchar_t* const port_end = *tail == L'(' ? std::wcschr(tail, L')') : nullptr;
  if (!port_end) return route;
  route.class_id = port_end + 1;

  const BaseString port_name = BaseString::FromRange(tail + 1, port_end);
  if (port_name == kBackProtocol) {
    GoBack(L"", route);
  } else if (const wchar_t* const steps = FindTail(port_name.c_str(), kBackProtocol)) {
    GoBack(steps, route);
  } else if (!port_name.empty()) {
    route.side = ConnectedSide::ConnectToServer(CreateClientPort(port_name), version, policy);
  }
  return route;
}

class Client : public CompositeFactory<ClientFactory> {
 public:
  void ListHeads(std::set<BaseString>& heads) override {
    heads.emplace(kClientHead);
    heads.emplace(kLocalProtocol);
  }

  void ConnectSide(FacePtr<BaseFace>& side, const BaseString& name,
                   const FacePtr<AccessPolicy>& policy, std::uint32_t version) override {
    const BaseString tail = name.TailAfterBar();
    const Route route = Connect(tail.c_str(), version, policy);
    if (!route.side || *route.class_id || !route.onward_port.empty()) {
      throw Error::WithInternalLayer("bad-crclnt-clsid(%s)", kErrorTag, name);
    }
    if (!IsSameObject(route.side->policy(), policy)) {
      throw Error::WithInternalLayer("clnt-exists(%s)", kErrorTag, name);
    }
    side = route.side;
  }

 private:
  FacePtr<BaseFace> Create(const wchar_t* name, const wchar_t* interface_id) override {
    if (const wchar_t* const pipe = FindTail(name, kLocalProtocol)) {
      return GetObjectManager()->Create(BaseString::JoinWithBar(kPipeProtocol, pipe), interface_id);
    }
    const wchar_t* const tail = FindTail(name, kClientHead);
    if (!tail) return nullptr;

    RequireStackRoom();  // The class id may be a client name again.
    const Route route = Connect(tail, kProtocolVersion, nullptr);
    if (!route.side) return GetObjectManager()->Create(route.class_id, interface_id);
    const BaseString class_id =
        route.onward_port.empty() ? route.class_id : ClientName(route.onward_port, route.class_id);
    return route.side->CreateRemote(class_id, interface_id);
  }
};

}  // namespace

FacePtr<BaseFace> MakeClientFactory() { return MakeFactory<Client>(); }

}  // namespace Object::Remote
