#include "table/WaitingRoom.h"

#include <algorithm>

#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"
#include "table/CardManager.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/PrivateTable.h"
#include "table/SpawnManager.h"
#include "table/TableMessageCatalogue.h"
#include "table/TableRules.h"
#include "table/WaitingPanel.h"

namespace table {

namespace {
void ShowWaitingPanel(platform::Device& device, bool show) {
  if (auto* manager = CardTurnManager::turnManager.Get(device); manager && manager->waitingPanel)
    manager->waitingPanel->gameObject().SetActive(show);
}
}  // namespace

void WaitingRoom::Awake() {
  instance.SetIfEmpty(GetDevice(), this);
  sawStarted_ = ReadGameStarted() && GameStarted;
  if (auto* view = GetComponent<platform::net::NetworkView>()) {
    view_ = platform::Ref<platform::net::NetworkView>(*view);
    view->AddHandler(*this, TableMessageCatalogue::Get("StartGameRPC"),
                     [this](const auto&, const auto& info) { StartGameRPC(info.sender); });
  } else {
    Log().Warning("WaitingRoom has no network view");
  }
}

void WaitingRoom::OnDestroy() {
  instance.ClearIf(GetDevice(), this);
}

void WaitingRoom::AddSeat(PlayerController& seat) {
  const bool listed = std::any_of(pController.begin(), pController.end(),
                                  [&](const auto& p) { return p.Get() == &seat; });
  if (!listed)
    pController.emplace_back(seat);
}

void WaitingRoom::RemoveSeat(const PlayerController& seat) {
  std::erase_if(pController, [&](const auto& p) { return p.Get() == &seat; });
}

size_t WaitingRoom::SeatCount() {
  std::erase_if(pController, [](const auto& p) { return !p; });
  return pController.size();
}

bool WaitingRoom::ReadGameStarted() {
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!net || !net->InRoom())
    return false;
  const auto* value = net->RoomProperty("GameStarted");
  if (!value)
    return false;
  if (const bool* flag = std::get_if<bool>(value))
    GameStarted = *flag;
  return true;
}

void WaitingRoom::WriteGameStarted(bool value) {
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!net || !net->InRoom())
    return;
  platform::net::WireDict change;
  change.Set("GameStarted", value);
  net->SetRoomProperties(std::move(change));
}

void WaitingRoom::Update() {
  auto* net = platform::net::NetworkService::Of(GetDevice());
  const bool host = net && net->IsMasterClient();
  ReadGameStarted();
  const bool before = observed_;
  observed_ = GameStarted;
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  // A change to true seen here means a start is due; a table found already started when this
  // device arrived (during a deal) owes none.
  if (GameStarted && !before && manager && !sawStarted_)
    manager->awaitingStart = true;
  if (GameStarted) {
    sawStarted_ = true;
  } else if (sawStarted_) {
    // Back to waiting: the next change to true gets its own start.
    sawStarted_ = false;
    startRequested_ = false;
  }
  if (!GameStarted) {
    if (SeatCount() >= 2) {
      // Exactly one start per change of "GameStarted" to true, however long the write takes to
      // come back.
      // A deal still being checked, paid or cleared holds the start until its restart is done.
      const bool unfinished = manager && manager->DealUnfinished();
      if (host && !startRequested_ && !unfinished) {
        WriteGameStarted(true);
        startRequested_ = true;
        Invoke("StartGame", waitTime, [this] { StartGame(); });
      }
      ShowWaitingPanel(GetDevice(), true);
    }
    return;
  }
  // A host that arrived while a deal was running and took it over from a host that left has no
  // deal to finish and no start owed: if no seat is seen playing either, everyone who was dealt
  // in has gone, and "GameStarted" would otherwise stay true with nobody to end that deal.
  const bool orphaned = host && manager && manager->currentGameState == cards::GameState::NoState &&
                        !manager->awaitingStart && !manager->DealUnfinished() &&
                        std::none_of(pController.begin(), pController.end(), [](const auto& seat) {
                          return seat && seat->bettingState != BettingState::None;
                        });
  const double now = GetDevice().GetClock().RealTime();
  if (!orphaned) {
    orphanedSince_ = -1.0;
  } else if (orphanedSince_ < 0.0) {
    orphanedSince_ = now;
  } else if (now - orphanedSince_ >= TableRules::kOrphanedDealWait) {
    orphanedSince_ = -1.0;
    Log().Warning("No seat left from the running deal: the table goes back to waiting");
    WriteGameStarted(false);
    return;
  }
  if (SeatCount() == 1) {
    ShowWaitingPanel(GetDevice(), true);
    if (host)
      WriteGameStarted(false);
    ReadGameStarted();
  }
}

void WaitingRoom::SetStartPlayerPose() {
  for (auto& seat : pController)
    if (seat && seat->isMine)
      seat->Send("UpdatedUserIcone", {seat->SeatId(), seat->AvatarNumber()});
  if (auto* spawns = SpawnManager::Instance.Get(GetDevice()))
    spawns->SetPlayersPose();
  ReadGameStarted();
}

void WaitingRoom::StartGame() {
  SeatCount();
  CancelInvoke("StartGame");
  auto* net = platform::net::NetworkService::Of(GetDevice());
  // A host whose link is down starts nothing: the room may have another host by now.
  if (!net || !net->IsMasterClient() || net->LinkAway())
    return;
  ReadGameStarted();
  if (view_)
    view_->Rpc(TableMessageCatalogue::Get("StartGameRPC"), {});
}

void WaitingRoom::StartGameRPC(platform::net::ActorNumber sender) {
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (!manager)
    return;
  // A second start from the host of the deal being played here would empty its pot and take the
  // entry stakes again: that deal ends first, and its restart brings the next start. A start
  // from another host is the next deal of a table whose old host left before this device saw
  // the end of its deal.
  if (manager->DealInPlay() && sender == dealStarter_) {
    Log().Warning("StartGameRPC dropped: deal " + std::to_string(manager->dealNumber) +
                  " is still being played");
    return;
  }
  manager->currentGameState = cards::GameState::NoState;
  manager->awaitingStart = false;
  manager->DropWatchedStakes();
  ShowWaitingPanel(GetDevice(), true);
  auto* net = platform::net::NetworkService::Of(GetDevice());
  const bool host = net && net->IsMasterClient();
  if (!host) {
    // Who is in the deal is the host's to say, through the cards it deals: this device may not
    // have seen every seat arrive yet, nor have seen its own seat's arrival reach the host.
    AwaitDealtCards(sender);
    return;
  }
  if (GameStarted && SeatCount() <= 1) {
    WriteGameStarted(false);
    return;
  }
  StartMainGame(sender);
}

void WaitingRoom::AwaitDealtCards(platform::net::ActorNumber sender) {
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  manager->CloseForNextDeal();
  SeatCount();
  std::stable_sort(pController.begin(), pController.end(),
                   [](const auto& a, const auto& b) { return a->SeatId() < b->SeatId(); });
  // As on the host, a seat not announced here yet waits for its "PlayerReady" to come back into
  // the waiting list; the deal itself is the cards'.
  std::erase_if(pController, [](const auto& p) { return !p->isPlayerReady; });
  if (auto* spawns = SpawnManager::Instance.Get(GetDevice()))
    spawns->SetPlayersPose();
  // The host's cards follow its start; each seat they name joins the turn list as they come.
  if (auto* dealer = CardManager::_cardManager.Get(GetDevice()))
    dealer->InitializeGame();
  pendingStarter_ = sender;
  dealPending_ = true;
}

void WaitingRoom::OwnSeatDealt() {
  if (!dealPending_)
    return;
  dealPending_ = false;
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (!manager)
    return;
  manager->OpenPot();
  dealStarter_ = pendingStarter_;
  manager->StartTurn();
  ShowWaitingPanel(GetDevice(), false);
  manager->currentGameState = cards::GameState::IsGameStarted;
  // The seats dealt so far; those dealt after this one are prepared as their cards come.
  const auto seats = manager->playerControllers;
  for (const auto& seat : seats)
    if (seat)
      seat->PrepareForDeal();
}

void WaitingRoom::StartMainGame(platform::net::ActorNumber sender) {
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  SeatCount();
  std::stable_sort(pController.begin(), pController.end(),
                   [](const auto& a, const auto& b) { return a->SeatId() < b->SeatId(); });
  manager->playerControllers = pController;
  // A seat that has not announced itself yet sits this deal out; its "PlayerReady" brings it
  // back into the waiting list for the next one.
  std::erase_if(pController, [](const auto& p) { return !p->isPlayerReady; });
  // Only a seat whose own device has said it is at the table is dealt in: that device is
  // sure to see this start, and so to play the deal and pay its entry stake.
  std::erase_if(manager->playerControllers, [](const auto& p) { return !p || !p->ownerReady; });
  manager->RebuildPlayers();
  if (auto* spawns = SpawnManager::Instance.Get(GetDevice()))
    spawns->SetPlayersPose();
  if (manager->players.size() < 2) {
    // Seats are waiting whose devices have not announced them yet: the table goes back to
    // waiting, and starts again once two can be dealt in.
    if (SeatCount() >= 2)
      WriteGameStarted(false);
    return;
  }
  manager->OpenPot();
  dealStarter_ = sender;
  if (auto* dealer = CardManager::_cardManager.Get(GetDevice()))
    dealer->InitializeGame();
  manager->StartTurn();
  ShowWaitingPanel(GetDevice(), false);
  manager->currentGameState = cards::GameState::IsGameStarted;
  // At a private table the dealer's cards say who is dealt in: each seat is prepared, and pays
  // its entry stake, as they come.
  if (PrivateTable::Deals(GetDevice()))
    return;
  // The dealt seats; a seat may leave the table while it is prepared.
  const auto seats = manager->players;
  for (const auto& seat : seats)
    if (seat)
      seat->PrepareForDeal();
}

}  // namespace table
