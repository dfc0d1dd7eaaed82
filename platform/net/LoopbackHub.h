#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/Clock.h"
#include "platform/engine/Random.h"
#include "platform/net/RingQueue.h"
#include "platform/net/RoomCore.h"

namespace platform::net {

class LoopbackLink;

// Delay model of one device's link, in seconds of the hub's clock.
struct LinkLatency {
  double up = 0.0;      // device -> service
  double down = 0.0;    // service -> device
  double jitter = 0.0;  // extra delay per message and direction, uniform in [0, jitter)
};

// The room service in-process: many devices on one clock, each with its own link to one
// RoomCore. Messages keep their order on each link (a jittered message never overtakes an
// earlier one on the same link), so the order from one sender to one receiver is kept; nothing
// orders messages of different senders. The hub works only when pumped, which the links do
// when their device drains its inbox: a device's own call never delivers anything to anyone.
//
// The clock must outlive the hub. Links may outlive it: they then send nothing and receive
// nothing.
class LoopbackHub final : private RoomCoreSink {
 public:
  explicit LoopbackHub(const Clock& clock, uint64_t seed = 1, RoomCoreLimits limits = {});
  ~LoopbackHub() override;
  LoopbackHub(const LoopbackHub&) = delete;
  LoopbackHub& operator=(const LoopbackHub&) = delete;

  // A new device connection, not yet connected to the master server.
  std::unique_ptr<LoopbackLink> CreateLink(LinkLatency latency = {});

  // Hands the service every device message due by now, in the order they are due, then lets it
  // send a coalesced room list. Cheap when nothing is due.
  void Pump();

  RoomCore& Core() { return core_; }
  const RoomCore& Core() const { return core_; }
  // Messages handed to devices so far.
  uint64_t Delivered() const { return delivered_; }
  // Messages queued in either direction and not yet taken.
  size_t InFlight() const;

  // Drills of a dropped link whose session is kept, as a relay that resumes sessions keeps it,
  // on the hub's clock. From now the device is away: it stays in its room (nobody sees it
  // leave), what the room sends it waits for it, and what it sends waits on its side. After
  // `seconds` it comes back and everything held goes, in order, both ways; or, when
  // `comesBack` is false or `seconds` is past the resume window, its session ends at the
  // window: the others see it leave and the device is told the table went on without it.
  // An away master keeps the role for the master grace, then the lowest other member present
  // takes it.
  // `roomSees` false: the device's traffic is held rather than its socket closed, so the room
  // takes it for present: it keeps the master role, and may be handed it.
  void HoldAway(ClientId id, double seconds, bool comesBack = true, bool roomSees = true);
  bool IsAway(ClientId id) const;
  void SetMasterGrace(double seconds) { masterGrace_ = seconds; }

 private:
  friend class LoopbackLink;

  struct UpItem {
    double due = 0;
    ClientMessage message;
    bool close = false;  // the device dropped its connection after the messages before it
  };
  struct DownItem {
    double due = 0;
    ServiceMessage message;
  };
  struct LinkState {
    ClientId id = 0;
    LinkLatency latency;
    RingQueue<UpItem> up;
    RingQueue<DownItem> down;
    double lastUp = 0;
    double lastDown = 0;
    bool open = true;
    LoopbackLink* handle = nullptr;
    // Away (HoldAway): the device's link is down and its session kept.
    bool away = false;
    double awaySince = 0;
    double backAt = 0;  // the link comes back then, or
    double endsAt = 0;  // the session ends then (the window passes)
    bool masterPassed = false;
    bool roomSees = true;             // false: the room does not know the link is down
    std::vector<ClientMessage> held;  // what the device sent while away
    size_t replayLeft = 0;            // held messages to the device it has not taken yet
  };
  // One entry per queued uplink message; (due, seq) orders the service's intake.
  struct Pending {
    double due;
    uint64_t seq;
    uint32_t link;
  };

  void Deliver(ClientId to, ServiceMessage message) override;
  void Enqueue(LinkState& link, ClientMessage message, bool close);
  bool Take(LinkState& link, ServiceMessage& out);
  void Close(ClientId id);
  LinkState* Find(ClientId id);
  const LinkState* Find(ClientId id) const;
  double Jitter(double amount);
  void SweepAway(double now);

  const Clock& clock_;
  SeededRandom random_;
  RoomCore core_;
  std::vector<std::unique_ptr<LinkState>> links_;  // index id - 1
  std::vector<Pending> pending_;                   // min-heap on (due, seq)
  uint64_t seq_ = 0;
  double processingTime_ = 0;
  uint64_t delivered_ = 0;
  bool pumping_ = false;
  double masterGrace_ = 3.0;
  size_t awayCount_ = 0;
};

}  // namespace platform::net
