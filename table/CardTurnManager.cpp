#include "table/CardTurnManager.h"

#include <algorithm>
#include <charconv>
#include <chrono>

#include "cards/GameManager.h"
#include "cards/PlayerCardRank.h"
#include "lobby/LoadLevel.h"
#include "platform/engine/Device.h"
#include "platform/engine/Text.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"
#include "platform/net/RelayProtocol.h"
#include "table/CardFillController.h"
#include "table/CardManager.h"
#include "table/Handshake.h"
#include "table/PlayerController.h"
#include "table/PotKeeper.h"
#include "table/PrivateTable.h"
#include "table/ShowBtn.h"
#include "table/SideShowAnouncePanel.h"
#include "table/SideShowHandler.h"
#include "table/SpawnManager.h"
#include "table/TableMessageCatalogue.h"
#include "table/TableRules.h"
#include "table/WaitingPanel.h"
#include "table/WaitingRoom.h"
#include "table/WiningPanel.h"
#include "ui/AudioController.h"
#include "wallet/POTCollectionManager.h"

namespace table {

using platform::net::RpcInfo;
using platform::net::WireArgs;

namespace {

ui::AudioController* Audio(platform::Device& device) {
  return ui::AudioController::instance.Get(device);
}

int32_t TableStake(platform::Device& device) {
  auto* level = lobby::LoadLevel::Instance.Get(device);
  return level ? level->startingMoney : 0;
}

double WaitTime(platform::Device& device) {
  auto* room = WaitingRoom::instance.Get(device);
  return room ? room->waitTime : 0.1;
}

double WaitTurn(platform::Device& device) {
  auto* room = WaitingRoom::instance.Get(device);
  return room ? room->waitTurn : 0.1;
}

// How long a device keeps the pot of a settled deal for a payout still on its way: past the
// host's own wait for a show stake, with room for the link.
constexpr double kPayoutWait = TableRules::kShowStakeTimeout + 2.0;

}  // namespace

bool CardTurnManager::Covers(const PlayerController& seat, int32_t amount) {
  return amount > 0 && seat.myChips >= amount;
}

bool CardTurnManager::IsHost() const {
  auto* net = platform::net::NetworkService::Of(GetDevice());
  // A host on its way out of the room stays master client until the room has heard of it, but
  // whatever it sends after asking to leave is dropped: its host steps are the next host's.
  // So are those of a host whose link is down: the room may have passed the role on meanwhile,
  // and what it sent would then be refused everywhere but here. It takes them up on its return
  // if it is still host (MasterClientManager).
  return net && net->IsMasterClient() && !net->LinkAway() &&
         net->GetState() == platform::net::NetworkService::State::InRoom;
}

bool CardTurnManager::LinkDownRefuses(const char* what) {
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!net || !net->LinkDown())
    return false;
  // A stake comes off the player's balance at once but reaches the pot only if the link comes
  // back in time; a player whose phone has lost the room plays on as one who did not press
  // (the turn timer still packs on time).
  Log().Warning(std::string(what) + " refused: the link to the room is down");
  return true;
}

bool CardTurnManager::Send(const char* name, std::vector<platform::net::WireValue> args) {
  return view_ && view_->Rpc(TableMessageCatalogue::Get(name), std::move(args));
}

void CardTurnManager::Awake() {
  turnManager.Set(GetDevice(), this);
  if (winPanel)
    winPanel->gameObject().SetActive(false);
  isAllShowDown = false;
  if (auto* handler = GetComponent<SideShowHandler>())
    _sideShowHandler = platform::Ref<SideShowHandler>(*handler);
  if (_callbtn)
    _callbtn->SetActive(true);
  if (m_showBtn)
    m_showBtn->gameObject().SetActive(false);
  if (auto* view = GetComponent<platform::net::NetworkView>())
    ConnectView(*view);
}

void CardTurnManager::ConnectView(platform::net::NetworkView& view) {
  view_ = platform::Ref<platform::net::NetworkView>(view);
  view.AddHandler(*this, TableMessageCatalogue::Get("PlayerLeavTheRoom"),
                  [this](const WireArgs&, const RpcInfo&) { PlayerLeavTheRoom(); });
  view.AddHandler(*this, TableMessageCatalogue::Get("FindCurrentTrunPlayer"),
                  [this](const WireArgs& a, const RpcInfo&) {
                    FindCurrentTrunPlayer(std::get<int32_t>(a[0]));
                  });
  view.AddHandler(*this, TableMessageCatalogue::Get("DisplaySideShowCard"),
                  [this](const WireArgs& a, const RpcInfo&) {
                    DisplaySideShowCard(std::get<std::string>(a[0]), std::get<std::string>(a[1]));
                  });
}

void CardTurnManager::OnDestroy() {
  turnManager.ClearIf(GetDevice(), this);
}

void CardTurnManager::Start() {
  betAmount = TableStake(GetDevice());
  if (auto* game = cards::GameManager::Instance.Get(GetDevice()))
    game->InitDeck();
}

void CardTurnManager::HideCallControls() {
  if (_callbtn)
    _callbtn->SetActive(false);
}

void CardTurnManager::ShowCallControls() {
  if (_callbtn)
    _callbtn->SetActive(true);
}

void CardTurnManager::CountStake(int32_t amount) {
  if (dealOpen_ && winnerPaidDeal != dealNumber)
    totalChips += amount;
  else if (!dealOpen_ && watching_ && !awaitingStart)
    watchedStakes_ += amount;
  else
    heldStakes_ += amount;
}

void CardTurnManager::DropWatchedStakes() {
  if (watchedStakes_ != 0)
    Log().Warning("A start has come: the " + std::to_string(watchedStakes_) +
                  " chips staked in a deal watched here that ended without a result go into no "
                  "later pot");
  watchedStakes_ = 0;
}

bool CardTurnManager::EntryStakeOwed() const {
  // A seat still in the deal has paid its entry before anything else it does in it; one that
  // has paid nothing yet has its entry stake on the way (its link dropped as it sent it). A
  // seat that cannot pay leaves the table instead, and its seat goes.
  for (const auto& seat : players)
    if (seat && !seat->isMine && seat->bettingState != BettingState::None &&
        seat->stakedThisDeal == 0)
      return true;
  return false;
}

void CardTurnManager::OpenPot() {
  // The pot of a new deal starts from the stakes that reached this device before its start.
  // A device that waited for its seat to be dealt watched the first stakes of this very deal.
  totalChips = heldStakes_ + watchedStakes_;
  heldStakes_ = 0;
  watchedStakes_ = 0;
  watching_ = false;
}

void CardTurnManager::CloseForNextDeal() {
  // Its host sent the start only after paying: the pot is settled, and a restart still running
  // here would clear the cards of the deal now being dealt.
  StopCoroutine(restartRoutine_);
  restartRoutine_ = {};
  totalChips = 0;
  dealOpen_ = false;
  // Until the host's cards name this device's seat, the stakes it sees are of a deal it may sit
  // out.
  watching_ = true;
  playerControllers.clear();
  RebuildPlayers();
}

void CardTurnManager::DealPaid() {
  winnerPaidDeal = dealNumber;
  if (!dealOpen_) {
    heldStakes_ = 0;
    watchedStakes_ = 0;
  }
  watching_ = false;
}

bool CardTurnManager::IsPrivate() const {
  return PrivateTable::Deals(const_cast<CardTurnManager*>(this)->GetDevice()) != nullptr;
}

void CardTurnManager::RebuildPlayers() {
  players = playerControllers;
}

void CardTurnManager::CheckingAllPlayerNullEntries() {
  if (auto* room = WaitingRoom::instance.Get(GetDevice()))
    room->SeatCount();
  std::erase_if(playerControllers, [](const auto& p) { return !p; });
  RebuildPlayers();
}

PlayerController* CardTurnManager::FindSeat(int32_t seatId) const {
  for (const auto& seat : players)
    if (seat && seat->SeatId() == seatId)
      return seat.Get();
  if (auto* room = WaitingRoom::instance.Get(GetDevice()))
    for (const auto& seat : room->pController)
      if (seat && seat->SeatId() == seatId)
        return seat.Get();
  return nullptr;
}

void CardTurnManager::StartTurn() {
  if (auto* audio = Audio(GetDevice()))
    audio->PlayGameStartSound();
  if (winPanel)
    winPanel->gameObject().SetActive(false);
  if (waitingPanel)
    waitingPanel->gameObject().SetActive(false);
  winner = {};
  winnerSeatId = 0;
  winnerPlayer = {};
  isWinnerCheck = false;
  isAllShowDown = false;
  currentGameState = cards::GameState::IsGameStarted;
  ++dealNumber;
  dealSettled = false;
  pendingShowStakeSeat = 0;
  pendingSideShowChargeSeat = 0;
  restartStarted_ = false;
  restartStep_ = 0;
  dealOpen_ = true;
  ShowCallControls();
  if (m_showBtn)
    m_showBtn->gameObject().SetActive(false);
  StartCoroutine(InitializeRanks(dealNumber));
}

void CardTurnManager::GetPlayerRank() {
  CheckingAllPlayerNullEntries();
  if (isAllShowDown || currentGameState == cards::GameState::NoState)
    return;
  const auto seats = players;
  for (size_t i = 0; i < seats.size(); ++i)
    if (seats[i])
      seats[i]->Send("SetCardData", {static_cast<int32_t>(i)});
}

platform::Routine CardTurnManager::InitializeRanks(int64_t deal) {
  co_await platform::WaitForSecondsRealtime{WaitTime(GetDevice())};
  if (deal != dealNumber)
    co_return;
  GetPlayerRank();
  co_await platform::WaitForSecondsRealtime{3.0};
  if (deal != dealNumber)
    co_return;
  auto* store = cards::PlayerCardRank::Instance.Get(GetDevice());
  if (store)
    store->CreatePlayerList();
  co_await platform::WaitForSecondsRealtime{WaitTime(GetDevice())};
  if (deal != dealNumber)
    co_return;
  if (store)
    playerList.insert(playerList.end(), store->playerDataList.begin(), store->playerDataList.end());
  co_await platform::WaitForSecondsRealtime{WaitTime(GetDevice())};
  if (deal != dealNumber)
    co_return;
  if (IsHost())
    StartCoroutine(InitializeGame(deal));
  if (winPanel)
    winPanel->gameObject().SetActive(false);
}

platform::Routine CardTurnManager::InitializeGame(int64_t deal) {
  co_await platform::WaitForSecondsRealtime{WaitTime(GetDevice())};
  if (deal != dealNumber || !IsHost())
    co_return;
  CheckingAllPlayerNullEntries();
  EndTurn();
}

void CardTurnManager::EndTurn() {
  CheckingAllPlayerNullEntries();
  Send("PlayerLeavTheRoom", {});
}

void CardTurnManager::PlayerLeavTheRoom() {
  CheckingAllPlayerNullEntries();
  StartCoroutine(FromLeaveRoomWinner());
}

platform::Routine CardTurnManager::FromLeaveRoomWinner() {
  co_await platform::WaitForSecondsRealtime{WaitTurn(GetDevice())};
  CheckingAllPlayerNullEntries();
  Log().Info("Player Length ");
  for (size_t k = players.size(); k-- > 0;) {
    PlayerController* seat = players[k].Get();
    if (seat && !seat->isTurn && seat->m_cardFillController)
      seat->m_cardFillController->FillTotal();
    if (!seat || seat->bettingState == BettingState::None) {
      std::erase_if(playerControllers, [&](const auto& p) { return p.Get() == seat; });
      players.erase(players.begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  std::vector<std::string> ids;
  for (const auto& seat : players)
    ids.push_back(std::to_string(seat->SeatId()));
  std::erase_if(playerList, [&](const cards::PlayerData& record) {
    return std::find(ids.begin(), ids.end(), record.playerID) == ids.end();
  });
  co_await platform::WaitForSecondsRealtime{WaitTurn(GetDevice())};
  co_await platform::WaitForSecondsRealtime{WaitTurn(GetDevice())};
  CheckingAllPlayerNullEntries();
  if (players.size() == 1) {
    if (currentGameState == cards::GameState::IsGameStarted) {
      isAllShowDown = true;
      TriggerWinCheck();
    }
    co_return;
  }
  const bool held = std::any_of(players.begin(), players.end(),
                                [](const auto& seat) { return seat && seat->isTurn; });
  if (held || isWinnerCheck)
    co_return;
  CheckIsEveryOnSeetheCard();
}

void CardTurnManager::CheckIsEveryOnSeetheCard() {
  CheckingAllPlayerNullEntries();
  if (players.size() < 2) {
    isAllShowDown = true;
    TriggerWinCheck();
    return;
  }
  if (isAllShowDown || isWinnerCheck)
    return;
  auto* spawns = SpawnManager::Instance.Get(GetDevice());
  if (!spawns || spawns->Count() == 0)
    return;
  // Continue after the last turn holder in this device's seating, wherever it sits now; if it
  // has gone, after the position it had.
  if (PlayerController* last = FindSeat(lastPlayerID))
    if (const int at = spawns->PositionOf(*last); at >= 0)
      turnPosition_ = at;
  const int count = spawns->Count();
  for (int step = 1; step <= count; ++step) {
    const int position = (turnPosition_ + step) % count;
    PlayerController* seat = spawns->CheckPlayerStatus(position);
    if (!seat || seat->SeatId() == lastPlayerID)
      continue;
    const bool inDeal =
        std::any_of(players.begin(), players.end(), [&](const auto& p) { return p.Get() == seat; });
    if (!inDeal)
      continue;
    currentPlayerIndex = position;
    if (IsHost())
      Send("FindCurrentTrunPlayer", {seat->SeatId()});
    return;
  }
  // No seat can take the turn: nobody is given it, and the search ends here.
  Log().Warning("Next turn: no seat at the table can take the turn");
}

void CardTurnManager::FindCurrentTrunPlayer(int32_t turnID) {
  lastPlayerID = turnID;
  const auto seats = players;
  for (const auto& seat : seats)
    if (seat && seat->SeatId() == turnID) {
      if (auto* spawns = SpawnManager::Instance.Get(GetDevice()))
        if (const int at = spawns->PositionOf(*seat.Get()); at >= 0)
          turnPosition_ = at;
      seat->SetTurn(std::to_string(turnID));
    }
}

PlayerController* CardTurnManager::GetCurrentPlayer() {
  CheckingAllPlayerNullEntries();
  if (isAllShowDown)
    return nullptr;
  for (size_t k = 0; k < players.size(); ++k)
    if (players[k] && players[k]->isMine) {
      currentPlayerIndex = static_cast<int32_t>(k);
      return players[k].Get();
    }
  return nullptr;
}

void CardTurnManager::PlayerCall() {
  if (auto* audio = Audio(GetDevice()))
    audio->PlayCallSound();
  if (isAllShowDown)
    return;
  PlayerController* own = GetCurrentPlayer();
  if (!own)
    return;
  if (LinkDownRefuses("Call"))
    return;
  const int32_t amount = TableRules::CallAmount(own->currentCallAmount);
  // A call is the turn holder's, and only with chips that cover it.
  if (!own->isTurn || !Covers(*own, amount)) {
    Log().Warning("Call refused: " +
                  std::string(own->isTurn ? "chips do not cover " + std::to_string(amount)
                                          : "not this seat's turn"));
    return;
  }
  betAmount = amount;
  own->Send("Raise", {amount});
  own->currentTurn = 0;
}

void CardTurnManager::PlayerFold() {
  if (auto* audio = Audio(GetDevice()))
    audio->PlayPackedSound();
  CheckingAllPlayerNullEntries();
  if (isAllShowDown)
    return;
  if (PlayerController* own = GetCurrentPlayer())
    own->Send("Fold", {std::to_string(own->SeatId())});
}

void CardTurnManager::AutoPlayerFold() {
  if (auto* audio = Audio(GetDevice()))
    audio->PlayPackedSound();
  CheckingAllPlayerNullEntries();
  if (isAllShowDown)
    return;
  if (PlayerController* own = GetCurrentPlayer())
    own->Send("AutoFold", {std::to_string(own->SeatId())});
}

void CardTurnManager::PlayerSeenTheCard() {
  if (PlayerController* own = GetCurrentPlayer())
    own->Send("CallSeen", {std::to_string(own->SeatId())});
}

void CardTurnManager::PlayerShowDown() {
  if (isAllShowDown)
    return;
  PlayerController* own = GetCurrentPlayer();
  if (!own || LinkDownRefuses("Show"))
    return;
  const bool show = players.size() == 2;
  const int32_t stake =
      show ? own->currentCallAmount : TableRules::CallAmount(own->currentCallAmount);
  if (!own->isTurn || own->showPending || !Covers(*own, stake)) {
    Log().Warning("Show refused: not offered to this seat now");
    return;
  }
  GetPlayerRank();
  HideCallControls();
  const std::string id = std::to_string(own->SeatId());
  if (show) {
    Send("UpdatedRequestShow", {id});
    if (auto* audio = Audio(GetDevice()))
      audio->PlayShowButtonSound();
  } else {
    Send("RequestSideshow", {id});
    if (auto* audio = Audio(GetDevice())) {
      audio->PlayShowButtonSound();
      audio->PlaySideShowSound();
    }
  }
  // A request that nobody answers lapses on every device alike (the handlers see to it).
}

void CardTurnManager::CallForShowWinner() {
  CheckingAllPlayerNullEntries();
  isAllShowDown = true;
  TriggerWinCheck();
}

bool CardTurnManager::AreAllPlayersSeeingCard() {
  CheckingAllPlayerNullEntries();
  return std::all_of(players.begin(), players.end(), [](const auto& seat) {
    return seat && seat->bettingState == BettingState::Seen;
  });
}

void CardTurnManager::TriggerWinCheck() {
  // Only a deal in play is checked, and each deal once.
  if (!IsHost() || !isAllShowDown || isWinnerCheck || dealSettled ||
      currentGameState != cards::GameState::IsGameStarted)
    return;
  isWinnerCheck = true;
  StartCoroutine(WinnerCheck(dealNumber));
}

void CardTurnManager::SetWnnerData(int32_t winnerID) {
  winnerList.clear();
  winnerSeatId = winnerID;
  for (const auto& record : playerList)
    if (record.netViewID == winnerID) {
      winner = record;
      winnerList.push_back(record);
    }
}

platform::Routine CardTurnManager::WinnerCheck(int64_t deal) {
  HideCallControls();
  if (m_showBtn)
    m_showBtn->gameObject().SetActive(false);
  currentGameState = cards::GameState::IsGameEnded;
  co_await platform::WaitForSeconds{WaitTime(GetDevice())};
  CheckingAllPlayerNullEntries();
  if (players.size() == 1)
    SetWnnerData(players[0]->SeatId());  // the remaining seat wins, with a rank record or not
  co_await platform::WaitForSeconds{WaitTime(GetDevice())};
  if (auto* deals = PrivateTable::Deals(GetDevice()); deals && privateDeal != 0 && IsHost()) {
    // The dealer names the winner of a private deal, from the hands still in.
    const auto final = [this] {
      return PrivateTable::Verdict(GetDevice(), platform::net::PrivateCompareKind::Final);
    };
    if (!final()) {
      std::vector<int32_t> in;
      for (const auto& seat : players)
        if (seat && seat->bettingState != BettingState::Fold)
          in.push_back(seat->SeatId());
      deals->Finish(privateDeal, std::move(in));
    }
    const double until = GetDevice().GetClock().RealTime() + kPrivateVerdictWait;
    while (!final() && deal == dealNumber && GetDevice().GetClock().RealTime() < until)
      co_await platform::NextFrame{};
    if (const auto* verdict = final(); verdict && deal == dealNumber)
      SetWnnerData(verdict->winner);
    else
      Log().Warning("The dealer named no winner of private deal " + std::to_string(privateDeal));
  }
  if (deal != dealNumber || dealSettled || !IsHost()) {
    isWinnerCheck = false;
    co_return;  // settled meanwhile, or no longer this device's to settle
  }
  PlayerController* seat = FindSeat(winnerSeatId);
  winnerPlayer = seat ? platform::Ref<PlayerController>(*seat) : platform::Ref<PlayerController>();
  const std::string id = winnerSeatId != 0 ? std::to_string(winnerSeatId) : std::string();
  Send("DisplaySideShowCard", {id, seat ? seat->NickName() : std::string()});
  if (auto* audio = Audio(GetDevice()))
    audio->PlayWinSound();
}

void CardTurnManager::DisplaySideShowCard(const std::string& WinnerID,
                                          const std::string& WinnerName) {
  if (PrivateTable::Checking(GetDevice())) {
    const auto* final =
        PrivateTable::Verdict(GetDevice(), platform::net::PrivateCompareKind::Final);
    // A deal whose last seat has gone has no winner: the dealer names seat 0, the host none.
    if (!final ||
        (final->winner != 0 ? std::to_string(final->winner) : std::string()) != WinnerID) {
      Log().Warning("DisplaySideShowCard for seat " + WinnerID + " refused: " +
                    (final ? "the dealer's final check names seat " + std::to_string(final->winner)
                           : std::string("the dealer has not named a winner")));
      return;
    }
  }
  // A deal's result is shown, and the deal paid and restarted, once.
  if (dealSettled) {
    Log().Warning("DisplaySideShowCard dropped: this deal is already settled");
    return;
  }
  dealSettled = true;
  isAllShowDown = true;
  // A device that sat down during the deal held what it saw of it for a deal of its own; it
  // was this deal's.
  if (!dealOpen_) {
    totalChips += heldStakes_ + watchedStakes_;
    heldStakes_ = 0;
    watchedStakes_ = 0;
  }
  watching_ = false;
  HideCallControls();
  if (winPanel)
    winPanel->gameObject().SetActive(true);
  // Every phone at the table hears that the deal has its winner as the result goes up, not only
  // the host that found it (whose own cue then finds this one playing and is dropped).
  if (auto* audio = Audio(GetDevice()))
    audio->PlayWinSound();
  CheckingAllPlayerNullEntries();
  const bool byShow = currentGameState != cards::GameState::NoState && players.size() == 2;
  SideShowAnouncePanel* resultPanel =
      _sideShowHandler ? _sideShowHandler->sideShowAnnouncePanel.Get() : nullptr;
  if (byShow && resultPanel) {
    int slot = 1;
    for (const auto& seat : players) {
      const bool won = std::to_string(seat->SeatId()) == WinnerID;
      resultPanel->UpdatePlayerInfo(seat.Get(), won ? 0 : slot, won ? "Winner" : "Loser");
      if (!won)
        ++slot;
    }
    resultPanel->gameObject().SetActive(true);
  } else if (winPanel && winPanel->winnerPlayer) {
    winPanel->winnerPlayer->text = "Player " + WinnerName + " is the winner";
  }
  if (winPanel) {
    winPanel->gameObject().SetActive(true);
    if (auto* first = winPanel->gameObject().GetChild(0))
      first->SetActive(!byShow);
  }
  int32_t id = 0;
  if (auto r = std::from_chars(WinnerID.data(), WinnerID.data() + WinnerID.size(), id);
      r.ec != std::errc() || r.ptr != WinnerID.data() + WinnerID.size())
    id = 0;
  winnerSeatId = id;
  PlayerController* seat = id ? FindSeat(id) : nullptr;
  winnerPlayer = seat ? platform::Ref<PlayerController>(*seat) : platform::Ref<PlayerController>();
  restartRoutine_ = StartCoroutine(WaitToRestartGame(WinnerID, dealNumber));
}

void CardTurnManager::PayWinner(const std::string& WinnerID) {
  if (!IsHost() || winnerPaidDeal == dealNumber || !winnerPlayer)
    return;
  const int32_t cut = TableRules::HouseCut(totalChips);
  const int32_t amount = totalChips - cut;
  if (amount <= 0)
    return;
  // The house's cut is reported only for a payout that has gone out to the room: a pot nobody
  // is paid keeps no cut, and the host that does pay reports it.
  if (!winnerPlayer->Send("UpdatedWinnerPrice", {amount, cut, WinnerID})) {
    Log().Warning("Payout not sent; the cut is not reported");
    if (auto* keeper = PotKeeper::instance.Get(GetDevice()))
      keeper->PayoutNotSent(dealNumber, *winnerPlayer.Get(), totalChips);
    return;
  }
  if (auto* pot = wallet::POTCollectionManager::instance.Get(GetDevice()))
    pot->EarnPOTCollection(std::chrono::system_clock::now(), static_cast<float>(cut));
}

platform::Routine CardTurnManager::WaitToRestartGame(std::string WinnerID, int64_t deal) {
  auto& device = GetDevice();
  const double activeTime = _sideShowHandler && _sideShowHandler->sideShowAnnouncePanel
                                ? _sideShowHandler->sideShowAnnouncePanel->activeTime
                                : 3.0;
  if (auto* audio = Audio(device))
    audio->PlayGameStartSound();
  restartStep_ = 1;
  co_await platform::WaitForSecondsRealtime{activeTime * 0.5};
  if (deal != dealNumber)
    co_return;
  if (sideShowRequestPanel)
    sideShowRequestPanel->SetActive(false);
  // The result stays up for its whole time, while the restart goes on beneath it.
  Invoke("HideResult", activeTime * 0.5, [this, deal] {
    if (deal != dealNumber)
      return;
    for (auto* panel : {sideShowResultPanel.Get(), sideShowMessagePanel.Get()})
      if (panel)
        panel->SetActive(false);
    if (winPanel)
      winPanel->gameObject().SetActive(false);
  });
  restartStep_ = 2;
  co_await platform::WaitForSecondsRealtime{WaitTime(device)};
  if (deal != dealNumber)
    co_return;
  // The host pays only once the show stake, side-show charge or entry stake it waits for has
  // reached it (or has plainly been lost with its sender), so that stake is paid out with the
  // pot it was made for: one that came after the payout would belong to no deal.
  auto owed = [this] {
    return (pendingShowStakeSeat != 0 && FindSeat(pendingShowStakeSeat)) ||
           (pendingSideShowChargeSeat != 0 && FindSeat(pendingSideShowChargeSeat)) ||
           EntryStakeOwed();
  };
  if (IsHost() && owed()) {
    const double until = device.GetClock().RealTime() + TableRules::kShowStakeTimeout;
    while (owed() && device.GetClock().RealTime() < until)
      co_await platform::NextFrame{};
    if (deal != dealNumber)
      co_return;
  }
  pendingShowStakeSeat = 0;
  pendingSideShowChargeSeat = 0;
  restartStep_ = 3;
  if (IsHost() && !winnerPlayer && winnerPaidDeal != dealNumber)
    if (auto* keeper = PotKeeper::instance.Get(device))
      keeper->PayoutImpossible(deal, winnerSeatId, totalChips, std::string());
  PayWinner(WinnerID);
  co_await platform::WaitForSecondsRealtime{WaitTime(device)};
  if (deal != dealNumber)
    co_return;
  restartStep_ = 4;
  CheckingAllPlayerNullEntries();
  winnerList.clear();
  playerList.clear();
  if (auto* room = WaitingRoom::instance.Get(device)) {
    const auto seats = room->pController;
    for (const auto& seat : seats)
      if (seat)
        seat->ClearCards();
  }
  co_await platform::WaitForSecondsRealtime{WaitTime(device)};
  if (deal != dealNumber)
    co_return;
  restartStep_ = 5;
  // The host's clearing messages: one whose link is down sends them once back, if still host.
  if (auto* net = platform::net::NetworkService::Of(device); !net || !net->LinkAway()) {
    if (auto* dealer = CardManager::_cardManager.Get(device))
      dealer->ClearCard();
    if (auto* store = cards::PlayerCardRank::Instance.Get(device))
      store->ClearAllList();
  }
  co_await platform::WaitForSecondsRealtime{WaitTime(device)};
  if (deal != dealNumber)
    co_return;
  restartStep_ = 6;
  if (auto* game = cards::GameManager::Instance.Get(device))
    game->InitDeck();
  // The chip check: a player who cannot pay the next entry stake goes home.
  const int32_t entry = TableRules::EntryStake(TableStake(device));
  if (auto* room = WaitingRoom::instance.Get(device))
    for (const auto& seat : room->pController)
      if (seat && seat->isMine && seat->myChips < entry) {
        room->RemoveSeat(*seat.Get());
        if (auto* level = lobby::LoadLevel::Instance.Get(device))
          level->LoadPreviews();
        break;
      }
  co_await platform::WaitForSecondsRealtime{activeTime};
  if (deal != dealNumber)
    co_return;
  // The host may have waited for a show stake before paying: the pot stays until the payout
  // has come, or the winner's own device would refuse it for want of a pot to pay it from.
  if (!IsHost() && winnerPlayer && winnerPaidDeal != deal && totalChips > 0) {
    const double until = device.GetClock().RealTime() + kPayoutWait;
    while (winnerPlayer && winnerPaidDeal != deal && device.GetClock().RealTime() < until)
      co_await platform::NextFrame{};
    if (deal != dealNumber)
      co_return;
    // The payout is owed by a host whose link is down: this device (it pays on its return), or
    // another, whose held traffic the room may not see, so that it stays host (or is even handed
    // the role while away) and pays only once back. Either way the pot stays until the payout
    // lands, or the host is gone and the next one pays from it: a device that learns on its
    // return that it is host, with the pot already let go, has nothing to pay the winner from.
    auto* net = platform::net::NetworkService::Of(device);
    const double back = device.GetClock().RealTime() + platform::net::kRelayResumeWindow + 5.0;
    auto hostOwes = [net] {
      if (!net || net->GetState() != platform::net::NetworkService::State::InRoom)
        return false;
      if (net->IsMasterClient())
        return net->LinkAway();
      return net->FindPlayer(net->MasterClient()) != nullptr;
    };
    while (hostOwes() && winnerPlayer && winnerPaidDeal != deal &&
           device.GetClock().RealTime() < back)
      co_await platform::NextFrame{};
    if (deal != dealNumber)
      co_return;
  }
  restartStep_ = 7;
  totalChips = 0;
  dealOpen_ = false;
  auto* room = WaitingRoom::instance.Get(device);
  if (!room)
    co_return;
  // The table fell back to waiting during the restart (it was down to one seat for a while):
  // the waiting room starts the next deal with its own change of "GameStarted" to true, so a
  // start sent from here as well would open two deals.
  if (room->ReadGameStarted() && !room->GameStarted)
    co_return;
  if (room->SeatCount() < 2) {
    room->WriteGameStarted(false);
    if (room->ReadGameStarted())
      Log().Info(std::string("Restart Roop Properties ") + (room->GameStarted ? "True" : "False"));
    else
      room->GameStarted = false;
    co_return;
  }
  awaitingStart = true;
  if (IsHost())
    room->StartGame();
}

void CardTurnManager::OnBecameHost() {
  // A show or side show its predecessor left half settled.
  for (auto* handshake : gameObject().GetComponents<Handshake>())
    handshake->OnBecameHost();
  // The winner check that the old host would have run (a show was settled, or one seat is
  // left), unless the deal's result already arrived from it.
  if (isAllShowDown && !dealSettled && currentGameState != cards::GameState::NoState) {
    currentGameState = cards::GameState::IsGameStarted;
    isWinnerCheck = false;
    TriggerWinCheck();
  }
  if (dealSettled) {
    if (restartStep_ >= 3) {
      if (!winnerPlayer && winnerPaidDeal != dealNumber && winnerSeatId != 0)
        if (auto* keeper = PotKeeper::instance.Get(GetDevice()))
          keeper->PayoutImpossible(dealNumber, winnerSeatId, totalChips, std::string());
      PayWinner(winnerSeatId ? std::to_string(winnerSeatId) : std::string());
    }
    if (restartStep_ >= 5) {
      if (auto* dealer = CardManager::_cardManager.Get(GetDevice());
          dealer && !dealer->GetSharedCardDataList().empty())
        dealer->ClearCard();
      if (auto* store = cards::PlayerCardRank::Instance.Get(GetDevice());
          store && !store->allCardData.empty())
        store->ClearAllList();
    }
  }
  // A start that the old host had scheduled (or was due to send) and never sent.
  if (awaitingStart)
    if (auto* room = WaitingRoom::instance.Get(GetDevice()))
      Invoke("HostStart", room->waitTime, [this] {
        auto* waiting = WaitingRoom::instance.Get(GetDevice());
        // Once the table is back to waiting, the waiting room owns the next start.
        if (awaitingStart && waiting && waiting->SeatCount() >= 2 && waiting->ReadGameStarted() &&
            waiting->GameStarted)
          waiting->StartGame();
      });
}

}  // namespace table
