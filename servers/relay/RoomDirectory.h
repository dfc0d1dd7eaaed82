#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "platform/net/RoomMessages.h"

namespace servers::relay {

// Where rooms live when several relay nodes serve one lobby. A single node has none. The relay
// asks it before it creates a room and when a device asks for a room it does not hold; the
// directory tells the relay, in turn, when a room it holds must end here (its claim is lost or
// can no longer be renewed in time). Calls come from the relay's network threads, several at
// once, and may wait for the directory's own servers: they are made outside the room rules'
// lock.
class RoomDirectory {
 public:
  struct Placement {
    enum class Kind {
      Here,       // the room is this node's to create (or already is)
      Elsewhere,  // another node holds it: the device goes to `url`
      Refused,    // the directory cannot say: the create is refused with `reason`
    };
    Kind kind = Kind::Refused;
    std::string url;
    std::string reason;
  };
  // What the relay lets the directory do: end a room here (its devices are told `reason`), and
  // say which rooms it holds right now.
  struct Host {
    std::function<void(const std::string& room, const std::string& reason)> endRoom;
    std::function<std::vector<std::string>()> rooms;
    // The lobby across nodes: other nodes' entries merged into this node's list (an entry
    // flagged removed takes one off), and this node's own listed rooms as they are now.
    std::function<void(std::vector<platform::net::RoomInfo> entries)> mergeListings;
    std::function<std::vector<platform::net::RoomInfo>()> ownListings;
  };

  virtual ~RoomDirectory() = default;
  // Once, before the relay accepts devices.
  virtual void Attach(Host host) = 0;
  // Before a device's create of `room`: claims it for this node when nobody holds it.
  virtual Placement PlaceNewRoom(const std::string& room) = 0;
  // A device asks to join `room`, which this node does not hold.
  virtual Placement Locate(const std::string& room) = 0;
  // Once, as the relay starts to stop, before its devices are closed: other nodes stop listing
  // this node's tables now rather than when it is gone.
  virtual void Leaving() {}
  // Once, as the relay stops: this node's claims are let go.
  virtual void Detach() = 0;
  // Before a device's frame is served: ends at once every room whose claim may have run out
  // (the node was paused, or its renewals are late), so nothing of such a room is delivered
  // even before the directory's own clock would have ended it. Cheap when nothing is late.
  virtual void CheckFences() {}
  // The revision at which this node claimed `room`, which it tells the devices that enter the
  // room so they can refuse a node that lost it; 0 when it holds no claim.
  virtual uint64_t ClaimToken(const std::string& /*room*/) const { return 0; }
  // This node's own lobby entries that changed, for the other nodes. Called under the room
  // rules' lock: it must not wait.
  virtual void ListingsChanged(const std::vector<platform::net::RoomInfo>& /*entries*/) {}
};

}  // namespace servers::relay
