#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "cards/Card.h"
#include "cards/GameState.h"
#include "cards/PlayerData.h"
#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Routine.h"
#include "platform/net/PrivateDealClient.h"
#include "platform/net/WireValue.h"

namespace platform::net {
class NetworkView;
}

namespace table {

class PlayerController;
class ShowBtn;
class SideShowHandler;
class WaitingPanel;
class WaitingRoom;
class WiningPanel;

// Runs a deal at one table: opening, turns, local actions, the winner check and the restart.
class CardTurnManager : public platform::Component {
 public:
  static inline const platform::DeviceStatic<CardTurnManager> turnManager;  // the latest wins

  bool isDebug = false;
  std::vector<cards::CardPtr> DebugCards1, DebugCards2;
  std::vector<platform::Ref<PlayerController>> playerControllers;
  std::vector<platform::Ref<PlayerController>> players;  // the turn list
  int32_t currentPlayerIndex = 0;
  std::string chipTemplate = "ChipToken";
  int32_t totalChips = 0;
  platform::Ref<platform::GameObject> totalChipPanel;
  int32_t lastPlayerID = 0;
  bool isWinnerCheck = false;
  cards::GameState currentGameState = cards::GameState::NoState;
  std::vector<cards::PlayerData> playerList;
  cards::PlayerData winner;
  platform::Ref<PlayerController> winnerPlayer;
  std::vector<cards::PlayerData> winnerList;
  platform::Ref<WiningPanel> winPanel;
  platform::Ref<WaitingPanel> waitingPanel;
  platform::Ref<WaitingRoom> waitingRoom;
  platform::Ref<ShowBtn> m_showBtn;
  platform::Ref<platform::GameObject> _callbtn;  // the call controls panel
  platform::Ref<platform::GameObject> callButton;
  platform::Ref<platform::GameObject> packButton;
  bool isAllShowDown = false;
  int32_t betAmount = 10;
  platform::Ref<SideShowHandler> _sideShowHandler;
  platform::Ref<platform::GameObject> sideShowResultPanel;   // hidden by the restart
  platform::Ref<platform::GameObject> sideShowRequestPanel;  // hidden by the restart
  platform::Ref<platform::GameObject> sideShowMessagePanel;  // hidden by the restart

  // Deals started on this device (each "StartGameRPC" that opens one); a deal is settled once
  // its result has been shown, and a settled deal is never checked or paid again.
  int64_t dealNumber = 0;
  bool dealSettled = false;
  // The host's record of a show stake it waits for before it pays out: the requester's seat.
  int32_t pendingShowStakeSeat = 0;
  // Likewise the seat that lost a side show it asked for and still owes its charge: when the
  // side show ended the deal, the charge comes after the result.
  int32_t pendingSideShowChargeSeat = 0;
  int64_t winnerPaidDeal = -1;  // the deal whose payout this device has seen
  int32_t winnerSeatId = 0;     // the winner of this deal by seat id, record or not
  bool awaitingStart = false;   // a start is due that no "StartGameRPC" has answered yet
  // Private tables, where the relay deals: the dealer's number of the deal in play here, and
  // how the last revealed deal checked out (Verified, or Failed with the reason) for the table
  // to show. The table is private when PrivateTable::Deals gives the device's dealer side.
  int32_t privateDeal = 0;
  platform::net::PrivateDealClient::Check lastDealCheck =
      platform::net::PrivateDealClient::Check::Pending;
  std::string lastDealFailure;
  bool IsPrivate() const;
  // How long the host waits for the dealer's final check before it gives the deal up.
  static constexpr double kPrivateVerdictWait = 5.0;
  // A deal opened on this device has not been checked, paid and cleared away yet: a start now
  // would cut its restart short and lose its pot.
  bool DealUnfinished() const { return dealOpen_; }
  // A deal opened on this device is being played: its result has not been shown yet.
  bool DealInPlay() const { return dealOpen_ && !dealSettled; }
  // This device has counted the deal's pot from its start (it did not sit down during it).
  bool PotCounted() const { return dealOpen_; }
  // A stake has reached this device: it belongs to the deal in play, or (when this device has
  // not opened the sender's deal yet, or has seen this deal paid) it is held for the next one,
  // since nothing orders the host's start against another player's entry stake.
  void CountStake(int32_t amount);
  // A seat still in the deal here has not paid its entry stake yet: the pot is not whole.
  bool EntryStakeOwed() const;
  // Stakes held for the deal this device has not opened yet.
  int32_t HeldStakes() const { return heldStakes_; }
  // Stakes of a deal this device watches without a seat in it: they are that deal's, counted
  // here only if its result is shown, and belong to no later pot.
  int32_t WatchedStakes() const { return watchedStakes_; }
  // A start has reached this device: what it watched of a deal that ended without a result here
  // is dropped (logged), so no later pot takes it.
  void DropWatchedStakes();
  // The pot of the deal this device opens now.
  void OpenPot();
  // A start has arrived on a device that is not the host: the deal it had (its restart
  // included) is over here, and the next one opens once the host's cards name its seat.
  void CloseForNextDeal();
  // The deal's payout has reached this device; whatever a device that sat down during the deal
  // held until now was that deal's.
  void DealPaid();

  void ConnectView(platform::net::NetworkView& view);
  platform::net::NetworkView* View() const { return view_.Get(); }

  void StartTurn();
  void GetPlayerRank();
  void EndTurn();
  void PlayerLeavTheRoom();
  void FindCurrentTrunPlayer(int32_t turnID);
  void PlayerCall();
  void PlayerFold();
  void AutoPlayerFold();
  void PlayerSeenTheCard();
  void PlayerShowDown();
  void CallForShowWinner();
  bool AreAllPlayersSeeingCard();
  void TriggerWinCheck();
  void SetWnnerData(int32_t winnerID);
  void DisplaySideShowCard(const std::string& WinnerID, const std::string& WinnerName);
  void CheckingAllPlayerNullEntries();
  // The own seat of the turn list, or null (none once the deal has reached its end).
  PlayerController* GetCurrentPlayer();
  PlayerController* FindSeat(int32_t seatId) const;
  void RebuildPlayers();
  // This device has become the room host: finish the host steps its predecessor left undone.
  void OnBecameHost();
  bool IsHost() const;
  // True (and logged) when the link to the room is down: the own seat's stakes wait for it.
  bool LinkDownRefuses(const char* what);
  bool Send(const char* name, std::vector<platform::net::WireValue> args);
  // Whether the own seat may stake `amount` now.
  static bool Covers(const PlayerController& seat, int32_t amount);
  // How far this device's restart of the settled deal has come (0 before it starts), for a
  // report on a table that stopped dealing.
  int RestartStep() const { return restartStep_; }

 protected:
  void Awake() override;
  void Start() override;
  void OnDestroy() override;

 private:
  platform::Routine InitializeRanks(int64_t deal);
  platform::Routine InitializeGame(int64_t deal);
  platform::Routine FromLeaveRoomWinner();
  platform::Routine WinnerCheck(int64_t deal);
  platform::Routine WaitToRestartGame(std::string WinnerID, int64_t deal);
  void CheckIsEveryOnSeetheCard();
  void PayWinner(const std::string& WinnerID);
  void HideCallControls();
  void ShowCallControls();

  platform::Ref<platform::net::NetworkView> view_;
  // The seat position of the last turn holder in this device's seating: the search continues
  // after it, whatever else moved currentPlayerIndex.
  int turnPosition_ = 0;
  bool restartStarted_ = false;
  int restartStep_ = 0;  // how far this device's restart sequence of the deal has come
  bool dealOpen_ = false;
  int32_t heldStakes_ = 0;
  // This device is not in the deal whose stakes now reach it: it sat down during it, or has had
  // a start that has not dealt it in yet. Cleared once the deal is paid, shown or opened here.
  bool watching_ = true;
  int32_t watchedStakes_ = 0;
  platform::RoutineId restartRoutine_{};
};

}  // namespace table
