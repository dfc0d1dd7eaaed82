#pragma once

#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/net/RemoteCallDecl.h"
#include "platform/net/RoomMessages.h"

namespace platform::net {

class NetworkService;

// What a remote-call handler learns about the call besides its arguments.
struct RpcInfo {
  ActorNumber sender = 0;       // stamped by the service (or this device for its own calls)
  bool senderIsMaster = false;  // the sender was the master client when the call was accepted
  ViewId viewId = 0;
};

// The network identity of an object: the same view id on every device of the room. Objects
// created over the network get theirs from the creator; scene objects carry a fixed id below
// 1000 set by the scene and belong to the room, which means to whoever is master client.
//
// Remote calls go through the view: components register a handler per message name, and a
// message runs on every component that registered its name, once the sender and arguments
// have been checked against the message's declaration.
class NetworkView : public Component {
 public:
  using Handler = std::function<void(const WireArgs& args, const RpcInfo& info)>;

  ViewId viewID() const { return viewId_; }
  // The owning player: the creator, or the master client for scene objects (0 outside a room).
  ActorNumber owner() const;
  bool isMine() const;
  bool IsSceneView() const { return !networkCreated_; }
  const WireArgs& InstantiationData() const { return instantiationData_; }

  // For scene authoring: gives a scene object its fixed id (1..999) and makes it reachable.
  void SetSceneViewID(ViewId id);

  // Runs `handler` for every accepted message named decl.name, until `owner` is destroyed.
  // All handlers of one name on one view must use the same declaration.
  void AddHandler(Component& owner, const RemoteCallDecl& decl, Handler handler);

  // Sends a message whose target is "all" or "others". An "all" message runs here first,
  // inside this call. False (and a log line) when it cannot be sent: not in a room, arguments
  // that do not match the declaration, or this device may not send it.
  bool Rpc(const RemoteCallDecl& decl, WireArgs args);
  // Sends a message whose target is one player. To this device's own player it runs here at
  // once, inside this call, and is not sent.
  bool RpcTo(ActorNumber player, const RemoteCallDecl& decl, WireArgs args);

 protected:
  void OnDestroy() override;

 private:
  friend class NetworkService;
  struct HandlerEntry {
    Ref<Component> owner;
    RemoteCallDecl decl;
    Handler fn;
  };

  // Checks a message against its declaration and runs it on every live handler.
  void Deliver(std::string_view name, const WireArgs& args, const RpcInfo& info);
  bool SenderAllowed(const RemoteCallDecl& decl, const RpcInfo& info) const;
  NetworkService* Service() const;

  ViewId viewId_ = 0;
  ActorNumber creator_ = 0;
  bool networkCreated_ = false;
  bool detached_ = false;  // removed by the network; gone at the end of the frame
  WireArgs instantiationData_;
  // Stable addresses: a handler may add handlers while it runs.
  std::vector<std::unique_ptr<HandlerEntry>> handlers_;
  int delivering_ = 0;
};

}  // namespace platform::net
