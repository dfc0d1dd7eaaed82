/*
 * Carries one device's traffic to and from the shared hub, looking up the link's state by id on
 * each call; without a hub or an open state, messages are dropped and queries answer false.
 */
#include "platform/net/LoopbackLink.h"

namespace platform::net {

LoopbackLink::~LoopbackLink() {
  if (hub_)
    hub_->Close(id_);
}

void LoopbackLink::Send(ClientMessage message) {
  if (!hub_)
    return;
  LoopbackHub::LinkState* link = hub_->Find(id_);
  if (link && link->open) {
    // Messages sent while the link is away wait in held, in sending order, instead of entering the
    // hub's queue.
    if (link->away)
      link->held.push_back(std::move(message));
    else
      hub_->Enqueue(*link, std::move(message), false);
  }
}

bool LoopbackLink::LinkDown() const {
  const LoopbackHub::LinkState* link = hub_ ? hub_->Find(id_) : nullptr;
  return link && link->open && link->away;
}

bool LoopbackLink::CatchingUp() const {
  const LoopbackHub::LinkState* link = hub_ ? hub_->Find(id_) : nullptr;
  return link && link->open && !link->away && link->replayLeft > 0;
}

bool LoopbackLink::Receive(ServiceMessage& out) {
  if (!hub_)
    return false;
  LoopbackHub::LinkState* link = hub_->Find(id_);
  return link && link->open && hub_->Take(*link, out);
}

void LoopbackLink::SetLatency(LinkLatency latency) {
  if (!hub_)
    return;
  if (LoopbackHub::LinkState* link = hub_->Find(id_))
    link->latency = latency;
}

}  // namespace platform::net
