/*
 * Maps each room to its newest revision, while a queue of first sightings picks which room to
 * forget.
 */
#include "platform/net/relay/ClaimWatch.h"

namespace platform::net {

bool ClaimWatch::Accept(const std::string& room, uint64_t revision) {
  auto it = newest_.find(room);
  if (it != newest_.end()) {
    // An equal revision passes: after 5, another 5 is accepted and 4 refused.
    if (revision < it->second)
      return false;
    it->second = revision;
    return true;
  }
  if (newest_.size() >= kMaxRooms) {
    newest_.erase(order_.front());
    order_.pop_front();
  }
  newest_.emplace(room, revision);
  order_.push_back(room);
  return true;
}

uint64_t ClaimWatch::Newest(const std::string& room) const {
  auto it = newest_.find(room);
  return it == newest_.end() ? 0 : it->second;
}

}  // namespace platform::net
