#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <unordered_map>

namespace platform::net {

// The newest claim revision a device has been told for each room, on whichever node told it.
// A node that claims a room after another always does so at a higher revision, so a node that
// names a lower one than the device has seen held the room before and has lost it, whether or
// not it knows yet. A node that names none (one of an older version, or a single node) is not
// judged: missing data is no sign of a stale node.
class ClaimWatch {
 public:
  // Rooms remembered; past it the longest-known is forgotten. A device enters a few rooms an
  // hour, so this covers far more than any session.
  static constexpr size_t kMaxRooms = 1024;

  // False when `revision` is older than one seen for `room`; otherwise remembered.
  bool Accept(const std::string& room, uint64_t revision);
  // The newest revision seen for `room`, or 0.
  uint64_t Newest(const std::string& room) const;

 private:
  std::unordered_map<std::string, uint64_t> newest_;
  std::deque<std::string> order_;  // rooms by when they were first seen
};

}  // namespace platform::net
