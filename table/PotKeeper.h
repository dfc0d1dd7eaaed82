#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "lobby/LeaveHold.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/Ref.h"
#include "platform/net/RelayProtocol.h"

namespace table {

class PlayerController;

// Sees that no pot leaves the books when its winner leaves the table (or loses the link)
// between the result and the payout:
// - the host files a pot it cannot pay (the winner's seat is gone when the payout is due) as an
//   unpaid win, with the house's cut reported as for any settled pot;
// - every device remembers a payout it applied to another device's seat until that device shows
//   it took it (its published chip count reaches the paid total). A seat that goes before then
//   never took the pot, and whichever device is host at that moment files it;
// - the player's own leave waits while a pot of its own is still to be paid.
// It remembers who sat in each seat, so a winner whose seat has already gone is still named.
class PotKeeper final : public lobby::LeaveHold {
 public:
  static inline const platform::DeviceStatic<PotKeeper> instance;  // latest wins
  // How long a payout to another device waits for that device to show it took it: longer than
  // a device may be away and still come back to its seat (and have the payout replayed to it),
  // so a winner whose link dropped is filed when its seat goes, not forgotten while it is away.
  static constexpr double kConfirmSeconds = platform::net::kRelayResumeWindow + 5.0;
  // The room property in which a host notes the seat whose pot it has just filed, so that a
  // host after it does not file the same pot again. Devices that do not know it ignore it.
  static constexpr std::string_view kFiledKey = "UnpaidWinFiled";

  // The host's payout step found no seat to pay: files the pot of `deal` (once). A host that
  // takes over a restart files only a pot with a named winner: the note that stops a second
  // record names the winner's seat.
  void PayoutImpossible(int64_t deal, int32_t seatId, int32_t pot, const std::string& name);
  // The host's payout to `seat` could not go out: when its player has left the room, the pot is
  // filed as above.
  void PayoutNotSent(int64_t deal, const PlayerController& seat, int32_t pot);
  // This device applied a payout to a seat another device owns.
  void PayoutSeen(PlayerController& seat, int32_t amount);

  bool HoldsLeave() const override;

  // Who sat in a seat (kept after it goes), for the record.
  struct Occupant {
    std::string name;
    std::string phone;  // this device's own seat only: devices never share phones
  };
  std::optional<Occupant> Known(int32_t seatId) const;
  // Payouts to other devices' seats still waiting for their owners to show they took them.
  size_t PendingPayouts() const { return pending_.size(); }

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  struct Pending {
    platform::Ref<PlayerController> seat;
    int32_t seatId = 0;
    int32_t actor = 0;
    int32_t amount = 0;
    std::string confirmation;  // the owner's published count once the payout is in
    std::string published;     // the owner's published count when the payout went out
    double until = 0;
  };
  void Remember();
  void File(int32_t seatId, int32_t amount, const std::string& name);
  bool FiledBefore(int32_t seatId);
  // Whether a payout this device saw needs no more watching (taken, filed or timed out).
  bool Settled(const Pending& p);
  // The seat's phone where this device knows it (its own seat only), or empty.
  static std::string OwnPhone(const PlayerController& seat);

  std::map<int32_t, Occupant> known_;
  std::vector<Pending> pending_;  // one a payout: a slow confirmation outlives its deal
  int64_t filedDeal_ = -1;
  std::pair<int64_t, int32_t> lastStanding_{-1, 0};  // deal, the one seat left in its turn list
};

}  // namespace table
