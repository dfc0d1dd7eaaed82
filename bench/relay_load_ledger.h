#pragma once
// What one device of a load or fault client knows of its table: who it is, who else sits there,
// and every player's chips as the transfers it has seen moved them. A transfer debits its
// sender (as the relay stamped it) and credits its recipient, so every device that saw the same
// transfers holds the same books, and the books of a table add up to nothing.
#include <algorithm>
#include <cstdint>
#include <map>
#include <variant>
#include <vector>

#include "platform/net/RoomMessages.h"

namespace bench {

class SeatLedger {
 public:
  using Actor = platform::net::ActorNumber;

  // Follows the seat messages (joined, a player entered or left); false for any other.
  bool Take(const platform::net::ServiceMessage& m) {
    using namespace platform::net;
    if (const auto* j = std::get_if<JoinedRoom>(&m)) {
      self_ = j->localActor;
      for (const auto& p : j->players)
        Entered(p.actor);
      return true;
    }
    if (const auto* e = std::get_if<PlayerEntered>(&m)) {
      Entered(e->player.actor);
      return true;
    }
    if (const auto* l = std::get_if<PlayerLeft>(&m)) {
      std::erase(others_, l->actor);
      return true;
    }
    return false;
  }

  void Transfer(Actor from, Actor to, int64_t amount) {
    net_[from] -= amount;
    net_[to] += amount;
  }

  Actor Self() const { return self_; }
  // The other players seated, in the order they came.
  const std::vector<Actor>& Others() const { return others_; }
  // Each player's chips won (or, below zero, lost), for every player a transfer has touched.
  const std::map<Actor, int64_t>& Net() const { return net_; }
  int64_t NetOf(Actor a) const {
    const auto it = net_.find(a);
    return it == net_.end() ? 0 : it->second;
  }
  // What the whole table has made or lost: zero unless a transfer was booked on one side only.
  int64_t Sum() const {
    int64_t sum = 0;
    for (const auto& [actor, n] : net_)
      sum += n;
    return sum;
  }

 private:
  void Entered(Actor a) {
    if (a != self_ && std::find(others_.begin(), others_.end(), a) == others_.end())
      others_.push_back(a);
  }

  Actor self_ = 0;
  std::vector<Actor> others_;
  std::map<Actor, int64_t> net_;
};

}  // namespace bench
