/*
 * Carries messages between in-process device links and one RoomCore, with a simulated delay each
 * way. Enqueue gives an uplink message its due time and records it both in the link's own queue
 * and in a heap shared by the links. Pump empties that heap in due order into the core, whose
 * answers return through Deliver to the downlink queues. Take pumps first, then hands out the
 * front downlink message once it is due. Deliver counts its delay from processingTime_, so Pump
 * and SweepAway set that before they call the core.
 */
#include "platform/net/LoopbackHub.h"

#include <algorithm>

#include "platform/net/LoopbackLink.h"
#include "platform/net/RelayProtocol.h"

namespace platform::net {
namespace {

// The comparison is reversed because the standard heap functions keep the largest element in
// front: this way the earliest due is there, and equal times go by the order of queueing.
bool Later(const auto& a, const auto& b) {
  return a.due != b.due ? a.due > b.due : a.seq > b.seq;
}

}  // namespace

LoopbackHub::LoopbackHub(const Clock& clock, uint64_t seed, RoomCoreLimits limits)
    : clock_(clock), random_(seed), core_(*this, limits) {}

// Links may outlive the hub, so each one still attached loses its pointer back to it.
LoopbackHub::~LoopbackHub() {
  for (auto& link : links_)
    if (link->handle)
      link->handle->hub_ = nullptr;
}

std::unique_ptr<LoopbackLink> LoopbackHub::CreateLink(LinkLatency latency) {
  auto state = std::make_unique<LinkState>();
  // Ids start at 1 and entries are never erased from links_, so an id stays valid as index + 1 and
  // 0 can mean no link.
  state->id = static_cast<ClientId>(links_.size() + 1);
  state->latency = latency;
  state->lastUp = state->lastDown = clock_.Time();
  std::unique_ptr<LoopbackLink> link(new LoopbackLink(*this, state->id));
  state->handle = link.get();
  core_.AddClient(state->id);
  links_.push_back(std::move(state));
  return link;
}

LoopbackHub::LinkState* LoopbackHub::Find(ClientId id) {
  if (id == 0 || id > links_.size())
    return nullptr;
  return links_[id - 1].get();
}

const LoopbackHub::LinkState* LoopbackHub::Find(ClientId id) const {
  if (id == 0 || id > links_.size())
    return nullptr;
  return links_[id - 1].get();
}

void LoopbackHub::HoldAway(ClientId id, double seconds, bool comesBack, bool roomSees) {
  LinkState* link = Find(id);
  if (!link || !link->open || link->away)
    return;
  const double now = clock_.Time();
  link->away = true;
  link->awaySince = now;
  // Starting as already passed keeps SweepAway from ever moving the master role off a device the
  // room still takes for present.
  link->masterPassed = !roomSees;
  link->roomSees = roomSees;
  // The window counts from the drop: a device back inside it resumes.
  link->endsAt = now + kRelayResumeWindow;
  link->backAt = comesBack && seconds <= kRelayResumeWindow ? now + seconds : link->endsAt + 1;
  ++awayCount_;
}

bool LoopbackHub::IsAway(ClientId id) const {
  const LinkState* link = Find(id);
  return link && link->away;
}

void LoopbackHub::SweepAway(double now) {
  if (awayCount_ == 0)
    return;
  for (auto& l : links_) {
    LinkState& link = *l;
    if (!link.away)
      continue;
    if (now >= link.backAt) {
      link.away = false;
      --awayCount_;
      // What waited for it goes first (it was due long ago), then what it sent meanwhile.
      link.replayLeft = link.down.size();
      // Enqueue dates these from the present, and Pump has finished its intake loop by now, so the
      // core gets them in a later Pump.
      auto held = std::move(link.held);
      link.held.clear();
      for (auto& message : held)
        Enqueue(link, std::move(message), false);
    } else if (now >= link.endsAt) {
      link.away = false;
      --awayCount_;
      // A departure for the others; the device, back later, is a newcomer.
      processingTime_ = now;
      core_.RemoveClient(link.id);
      core_.AddClient(link.id);
      link.held.clear();
      // Cleared after the core calls, so that anything they sent to this device goes too and the
      // Disconnected notice is all it finds.
      link.down.clear();
      link.replayLeft = 0;
      link.lastDown = now;
      link.down.push_back({now, Disconnected{kRelayTableWentOn}});
    } else if (!link.masterPassed && now >= link.awaySince + masterGrace_) {
      link.masterPassed = true;
      processingTime_ = now;
      core_.PassMaster(link.id, [this](ClientId c) {
        const LinkState* other = Find(c);
        return other && other->open && (!other->away || !other->roomSees);
      });
    }
  }
}

double LoopbackHub::Jitter(double amount) {
  if (amount <= 0)
    return 0;
  // 53 random bits give a uniform double in [0, 1).
  return static_cast<double>(random_.Next() >> 11) * 0x1.0p-53 * amount;
}

void LoopbackHub::Enqueue(LinkState& link, ClientMessage message, bool close) {
  // Never earlier than the message before it on this link: order per link is kept.
  const double due =
      std::max(clock_.Time() + link.latency.up + Jitter(link.latency.jitter), link.lastUp);
  link.lastUp = due;
  link.up.push_back({due, std::move(message), close});
  pending_.push_back({due, ++seq_, link.id - 1});
  std::push_heap(pending_.begin(), pending_.end(),
                 [](const Pending& a, const Pending& b) { return Later(a, b); });
}

void LoopbackHub::Deliver(ClientId to, ServiceMessage message) {
  LinkState* link = Find(to);
  if (!link || !link->open)
    return;
  // Example: a message due at 2.0 but pumped at 2.5, with 0.1 down and no jitter, is answered at
  // 2.1 and can be taken at once.
  const double due =
      std::max(processingTime_ + link->latency.down + Jitter(link->latency.jitter), link->lastDown);
  link->lastDown = due;
  link->down.push_back({due, std::move(message)});
}

void LoopbackHub::Pump() {
  if (pumping_)
    return;
  pumping_ = true;
  const double now = clock_.Time();
  while (!pending_.empty() && pending_.front().due <= now) {
    std::pop_heap(pending_.begin(), pending_.end(),
                  [](const Pending& a, const Pending& b) { return Later(a, b); });
    const Pending next = pending_.back();
    pending_.pop_back();
    LinkState& link = *links_[next.link];
    // Due times never decrease on a link and seq breaks ties, so the heap entry just popped
    // belongs to the front of this link's queue.
    UpItem item = link.up.pop_front();
    // The service answers as of the moment the message reached it, however late the pump.
    processingTime_ = item.due;
    if (item.close) {
      core_.RemoveClient(link.id);
      link.up.clear();
    } else {
      core_.Handle(link.id, std::move(item.message));
    }
  }
  SweepAway(now);
  processingTime_ = now;
  core_.FlushLobby(now);
  pumping_ = false;
}

bool LoopbackHub::Take(LinkState& link, ServiceMessage& out) {
  Pump();
  if (link.down.empty() || link.down.front().due > clock_.Time())
    return false;
  // Checked after Pump, whose sweep may just have brought the link back.
  if (link.away)
    return false;
  out = link.down.pop_front().message;
  if (link.replayLeft > 0)
    --link.replayLeft;
  ++delivered_;
  return true;
}

void LoopbackHub::Close(ClientId id) {
  LinkState* link = Find(id);
  if (!link || !link->open)
    return;
  if (link->away) {
    link->away = false;
    --awayCount_;
  }
  link->held.clear();
  link->replayLeft = 0;
  link->open = false;
  link->handle = nullptr;
  link->down.clear();
  // The close travels as the last uplink message, so the core handles what was already queued
  // before it removes the client.
  Enqueue(*link, ClientMessage{}, true);
}

// Counts a queued close as well, but not what an away device holds on its side.
size_t LoopbackHub::InFlight() const {
  size_t n = 0;
  for (const auto& link : links_)
    n += link->up.size() + link->down.size();
  return n;
}

}  // namespace platform::net
