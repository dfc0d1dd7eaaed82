/*
 * Gives a component on an object its remote calls: outgoing ones are checked for the right kind of
 * target and handed to the device's NetworkService, and incoming ones reach Deliver, which checks
 * them and runs the handlers stored by AddHandler. The service is looked up afresh for each use
 * rather than kept, so a replaced service is picked up without any rewiring. Ownership is worked
 * out from networkCreated_: a created object answers with its creator, a scene object with the
 * room's current master client.
 */
#include "platform/net/NetworkView.h"

#include <string>

#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"

namespace platform::net {

NetworkService* NetworkView::Service() const {
  return NetworkService::Of(GetDevice());
}

// A created object keeps its creator even outside a room, while a scene object's answer changes as
// soon as the master client does, so callers should not cache it.
ActorNumber NetworkView::owner() const {
  if (networkCreated_)
    return creator_;
  const NetworkService* service = Service();
  return service && service->InRoom() ? service->MasterClient() : 0;
}

// Stricter than comparing owner() with the local actor: outside a room it is false even for an
// object this player created.
bool NetworkView::isMine() const {
  const NetworkService* service = Service();
  if (!service || !service->InRoom())
    return false;
  return networkCreated_ ? creator_ == service->LocalActor() : service->IsMasterClient();
}

void NetworkView::SetSceneViewID(ViewId id) {
  if (networkCreated_ || !IsSceneViewId(id)) {
    Log().Error("SetSceneViewID(" + std::to_string(id) + ") on " + gameObject().name() +
                ": scene objects take ids 1 to " + std::to_string(kViewIdsPerActor - 1));
    return;
  }
  // The service keeps views by id, so the old entry has to go while viewId_ still holds the old
  // value. An id of 0 means none was set yet.
  NetworkService* service = Service();
  if (service && viewId_ != 0)
    service->UnregisterView(*this);
  viewId_ = id;
  if (service)
    service->RegisterView(*this);
}

void NetworkView::OnDestroy() {
  if (NetworkService* service = Service())
    service->OnViewDestroyed(*this);
}

void NetworkView::AddHandler(Component& owner, const RemoteCallDecl& decl, Handler handler) {
  // Deliver checks a message against the first live handler's declaration only, so differing
  // arguments or sender rules under one name would leave the others unchecked. Handlers whose
  // owner is gone do not count, which frees the name for a new declaration.
  for (const auto& h : handlers_)
    if (h->owner && h->decl.name == decl.name &&
        !(h->decl.args == decl.args && h->decl.sender == decl.sender)) {
      Log().Error("Remote call " + decl.name + " on " + gameObject().name() +
                  " is already handled with another declaration");
      return;
    }
  // Pruning waits while a delivery runs, because erasing would shift the indices Deliver walks and
  // could free the handler being executed.
  if (delivering_ == 0)
    std::erase_if(handlers_, [](const auto& h) { return h->owner.IsEmpty(); });
  handlers_.push_back(std::make_unique<HandlerEntry>(
      HandlerEntry{Ref<Component>(owner), decl, std::move(handler)}));
}

bool NetworkView::Rpc(const RemoteCallDecl& decl, WireArgs args) {
  if (decl.target == RpcTarget::Player) {
    Log().Error("Remote call " + decl.name + " goes to one player: use RpcTo");
    return false;
  }
  NetworkService* service = Service();
  if (!service) {
    Log().Error("Remote call " + decl.name + " not sent: the device has no network service");
    return false;
  }
  // Actor 0 stands for no single player; the service then goes by the declaration's target.
  return service->SendRemoteCall(*this, decl, 0, std::move(args));
}

bool NetworkView::RpcTo(ActorNumber player, const RemoteCallDecl& decl, WireArgs args) {
  if (decl.target != RpcTarget::Player) {
    Log().Error("Remote call " + decl.name + " does not go to one player: use Rpc");
    return false;
  }
  NetworkService* service = Service();
  if (!service) {
    Log().Error("Remote call " + decl.name + " not sent: the device has no network service");
    return false;
  }
  return service->SendRemoteCall(*this, decl, player, std::move(args));
}

bool NetworkView::SenderAllowed(const RemoteCallDecl& decl, const RpcInfo& info) const {
  switch (decl.sender) {
    case SenderRule::AnyDevice:
      return true;
    // Scene objects belong to the room, so their owner is whoever was master when the service
    // accepted the call; a created object's owner is its creator, whose objects leave with it.
    case SenderRule::ViewOwner:
      return networkCreated_ ? info.sender == creator_ : info.senderIsMaster;
    case SenderRule::MasterClient:
      return info.senderIsMaster;
  }
  return false;
}

void NetworkView::Deliver(std::string_view name, const WireArgs& args, const RpcInfo& info) {
  const HandlerEntry* first = nullptr;
  for (const auto& h : handlers_)
    if (h->decl.name == name && h->owner) {
      first = h.get();
      break;
    }
  // Only built when something is logged: the accepted path allocates nothing.
  auto where = [&] {
    return std::string(name) + " on view " + std::to_string(viewId_) + " from player " +
           std::to_string(info.sender);
  };
  // The checks run from cheapest knowledge to most specific: a handler must exist before there is
  // a declaration to test the arguments and then the sender against. A refused message is logged
  // and dropped without running any handler.
  if (!first) {
    Log().Warning("Dropped remote call " + where() + ": nothing here handles it");
    return;
  }
  if (!first->decl.Accepts(args)) {
    Log().Warning("Dropped remote call " + where() + ": arguments do not match " +
                  first->decl.Signature());
    return;
  }
  if (!SenderAllowed(first->decl, info)) {
    Log().Warning("Dropped remote call " + where() + ": that player may not send it");
    return;
  }
  // Handlers added while this runs wait for the next message; index access stays valid while
  // the list grows because entries are heap-allocated.
  ++delivering_;
  const size_t count = handlers_.size();
  for (size_t i = 0; i < count; ++i) {
    HandlerEntry& h = *handlers_[i];
    // Looked up again for each entry, since a handler that ran earlier in this loop may have
    // destroyed this one's owner.
    Component* owner = h.owner.Get();
    if (!owner || owner->IsDestroying() || h.decl.name != name)
      continue;
    h.fn(args, info);
  }
  --delivering_;
}

}  // namespace platform::net
