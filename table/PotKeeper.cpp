#include "table/PotKeeper.h"

#include <variant>

#include "backend/LoginManager.h"
#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/TableRules.h"
#include "table/WaitingRoom.h"
#include "wallet/POTCollectionManager.h"
#include "wallet/UnpaidWinReporter.h"

namespace table {

using platform::net::NetworkService;

void PotKeeper::Awake() {
  instance.Set(GetDevice(), this);
  current.Set(GetDevice(), this);
}

void PotKeeper::OnDestroy() {
  instance.ClearIf(GetDevice(), this);
  current.ClearIf(GetDevice(), this);
}

std::string PotKeeper::OwnPhone(const PlayerController& seat) {
  // Only the own seat's phone is known here: devices never share their owners' phones, since a
  // phone number alone opens an account under the backend's contract.
  if (!seat.isMine)
    return {};
  auto* login = backend::LoginManager::Instance.Get(seat.GetDevice());
  return login ? login->phoneNumber : std::string();
}

void PotKeeper::Remember() {
  auto note = [this](const PlayerController* seat) {
    if (!seat || seat->SeatId() == 0)
      return;
    Occupant& who = known_[seat->SeatId()];
    if (const std::string name = seat->NickName(); !name.empty())
      who.name = name;
    if (who.phone.empty())
      who.phone = OwnPhone(*seat);
  };
  if (auto* room = WaitingRoom::instance.Get(GetDevice()))
    for (const auto& seat : room->pController)
      note(seat.Get());
  if (auto* manager = CardTurnManager::turnManager.Get(GetDevice()))
    for (const auto& seat : manager->playerControllers)
      note(seat.Get());
}

std::optional<PotKeeper::Occupant> PotKeeper::Known(int32_t seatId) const {
  auto it = known_.find(seatId);
  if (it == known_.end())
    return std::nullopt;
  return it->second;
}

void PotKeeper::Update() {
  Remember();
  if (auto* manager = CardTurnManager::turnManager.Get(GetDevice()))
    if (manager->isAllShowDown && !manager->dealSettled && manager->players.size() == 1 &&
        manager->players[0])
      lastStanding_ = {manager->dealNumber, manager->players[0]->SeatId()};
  // Filing may run the host's code, which may see another payout: work from a copy.
  std::vector<Pending> waiting;
  waiting.swap(pending_);
  for (auto& p : waiting)
    if (!Settled(p))
      pending_.push_back(std::move(p));
}

bool PotKeeper::Settled(const Pending& p) {
  auto& device = GetDevice();
  auto* net = NetworkService::Of(device);
  if (net && p.seat) {
    const auto* value = net->RoomProperty(PlayerController::ChipsKey(p.actor));
    const auto* text = value ? std::get_if<std::string>(value) : nullptr;
    // The count this device expects, or any new count for the seat: this device's copy of the
    // winner's chips may be unknown or behind, but the winner writes its count after every
    // change, and its stakes (and their writes) all came before the result this payout follows.
    const std::string seatPrefix = std::to_string(p.seatId) + ":";
    if (text &&
        (*text == p.confirmation || (*text != p.published && text->rfind(seatPrefix, 0) == 0)))
      return true;  // the winner's device took the payout
  }
  if (!p.seat) {
    // Its player left before showing the payout had reached it: the pot never did.
    auto* manager = CardTurnManager::turnManager.Get(device);
    if (manager && manager->IsHost()) {
      const auto who = Known(p.seatId);
      File(p.seatId, p.amount, who ? who->name : std::string());
    }
    return true;
  }
  if (device.GetClock().RealTime() > p.until) {
    // The winner stays at the table: a device that does not publish its count is taken at its
    // word.
    Log().Info("Payout to seat " + std::to_string(p.seatId) +
               " not confirmed by its device; the player is still seated");
    return true;
  }
  return false;
}

void PotKeeper::PayoutSeen(PlayerController& seat, int32_t amount) {
  if (seat.isMine)
    return;  // this device took it itself
  Remember();
  Pending p;
  p.seat = platform::Ref<PlayerController>(seat);
  p.seatId = seat.SeatId();
  p.actor = seat.OwnerActor();
  p.amount = amount;
  p.confirmation = std::to_string(seat.SeatId()) + ":" + std::to_string(seat.myChips);
  if (auto* net = NetworkService::Of(GetDevice()))
    if (const auto* value = net->RoomProperty(PlayerController::ChipsKey(p.actor)))
      if (const auto* text = std::get_if<std::string>(value))
        p.published = *text;
  p.until = GetDevice().GetClock().RealTime() + kConfirmSeconds;
  std::erase_if(pending_, [&](const Pending& q) { return q.seatId == p.seatId; });
  pending_.push_back(std::move(p));
}

void PotKeeper::PayoutNotSent(int64_t deal, const PlayerController& seat, int32_t pot) {
  // The service removes a departed player's seat before (or as) it tells of the departure.
  auto* net = NetworkService::Of(GetDevice());
  const bool gone = seat.gameObject().IsDestroying() || !seat.View() ||
                    (net && (!net->FindPlayer(seat.OwnerActor()) ||
                             net->FindView(seat.View()->viewID()) != seat.View()));
  if (!gone)
    return;  // its player is still in the room: the payout is the next host's to send
  PayoutImpossible(deal, seat.SeatId(), pot, seat.NickName());
}

void PotKeeper::PayoutImpossible(int64_t deal, int32_t seatId, int32_t pot,
                                 const std::string& name) {
  // The last player standing is the winner even when it, too, left before the result could name
  // it.
  if (seatId == 0 && lastStanding_.first == deal)
    seatId = lastStanding_.second;
  if (deal == filedDeal_ || pot <= 0)
    return;
  if (FiledBefore(seatId))
    return;
  if (seatId == 0)
    // Everybody it could have gone to left before a winner was named: it is still filed, with
    // nobody named, so the operator sees it.
    Log().Warning("Unpaid pot of " + std::to_string(pot) + " has no named winner");
  filedDeal_ = deal;
  const int32_t cut = TableRules::HouseCut(pot);
  // The pot is settled as any other, only by hand: the house keeps its cut and the winner is
  // owed the rest.
  if (auto* collection = wallet::POTCollectionManager::instance.Get(GetDevice()))
    collection->EarnPOTCollection(std::chrono::system_clock::now(), static_cast<float>(cut));
  File(seatId, pot - cut, name);
}

bool PotKeeper::FiledBefore(int32_t seatId) {
  if (seatId == 0)
    return false;
  auto* net = NetworkService::Of(GetDevice());
  const auto* value = net ? net->RoomProperty(kFiledKey) : nullptr;
  const auto* text = value ? std::get_if<std::string>(value) : nullptr;
  if (text && *text == std::to_string(seatId)) {
    // A host that left after filing it: its note reached this device before its departure did.
    Log().Info("Unpaid win of seat " + std::to_string(seatId) + " already filed");
    return true;
  }
  return false;
}

void PotKeeper::File(int32_t seatId, int32_t amount, const std::string& name) {
  if (FiledBefore(seatId))
    return;
  if (auto* net = NetworkService::Of(GetDevice()); net && seatId != 0) {
    // A seat wins a pot it is not paid only once (it has gone), so its id names the record for
    // whichever device is host next.
    platform::net::WireDict note;
    note.Set(std::string(kFiledKey), std::to_string(seatId));
    net->SetRoomProperties(std::move(note));
  }
  wallet::UnpaidWin win;
  const auto who = Known(seatId);
  win.name = who && !who->name.empty() ? who->name : name;
  win.phone = who ? who->phone : std::string();
  win.amount = amount;
  if (auto* net = NetworkService::Of(GetDevice()))
    win.table = net->RoomName();
  auto* reporter = wallet::UnpaidWinReporter::instance.Get(GetDevice());
  if (!reporter) {
    Log().Error("Unpaid win not filed (no reporter): " + std::to_string(amount) + " for seat " +
                std::to_string(seatId));
    return;
  }
  reporter->ReportUnpaidWin(win);
}

bool PotKeeper::HoldsLeave() const {
  auto& device = GetDevice();
  auto* manager = CardTurnManager::turnManager.Get(device);
  if (!manager || manager->winnerPaidDeal == manager->dealNumber)
    return false;
  const PlayerController* own = nullptr;
  if (auto* room = WaitingRoom::instance.Get(device))
    for (const auto& seat : room->pController)
      if (seat && seat->isMine)
        own = seat.Get();
  if (!own)
    return false;
  if (manager->dealSettled)
    return manager->winnerSeatId == own->SeatId();
  // The deal has reached its end and the result is still to come: this player may be the one
  // it names.
  if (manager->isAllShowDown && manager->currentGameState != cards::GameState::NoState)
    for (const auto& seat : manager->players)
      if (seat.Get() == own)
        return true;
  return false;
}

}  // namespace table
