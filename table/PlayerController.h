#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "cards/CardData.h"
#include "cards/cardPlayer.h"
#include "platform/engine/Button.h"
#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/GameObject.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Text.h"
#include "platform/engine/Vec3.h"
#include "platform/net/RoomMessages.h"
#include "table/BettingState.h"

namespace platform::net {
class NetworkView;
}
namespace ui {
class UsernameDisplay;
}

namespace table {

class CardFillController;

// The seat's see control: the see button, its label and the face-down card backs.
struct SeenCards {
  platform::Ref<platform::Button> m_button;
  platform::Ref<platform::Text> m_seenTxt;
  platform::Ref<platform::GameObject> m_backCards;
};

// The seat's action bubble.
struct PopUpBubble {
  platform::Ref<platform::GameObject> bubble;
  platform::Ref<platform::Text> _msgTxt;
};

// One player's seat. Every device holds a copy of every seat and applies the same messages to
// it; only the owner acts for it and reports its money.
class PlayerController : public platform::Component {
 public:
  platform::Ref<CardFillController> m_cardFillController;
  std::shared_ptr<std::vector<cards::CardData>> cardDataList;  // the dealer's shared list
  std::vector<cards::CardData> MycardDataList;
  cards::CardData cardData;
  std::shared_ptr<std::vector<std::string>> PlayerName;  // the dealer's receivers list
  SeenCards _seenCards;
  PopUpBubble _popUpMsg;
  platform::Ref<cards::cardPlayer> m_cardPlayer;
  platform::Ref<ui::UsernameDisplay> usernameDisplay;
  platform::Vec3 targetPose{};
  static inline const platform::DeviceStatic<PlayerController> Instance;  // the first wins

  bool isTurn = false;
  bool isMine = false;
  bool isPlayerReady = false;
  // The seat's own device has announced it ("PlayerReady" from the owner): only such a seat is
  // dealt in.
  bool ownerReady = false;
  BettingState bettingState = BettingState::None;
  int32_t myChips = 0;
  // Whether this device's copy of another seat's chips follows that seat's real count: false
  // when its device announced none, or once a stake showed the copy to be behind.
  bool chipsKnown = true;
  int32_t currentCallAmount = 0;
  // What this seat has staked in the deal in play (the exit question names it).
  int32_t stakedThisDeal = 0;
  // The seat was packed by its turn's timer running out, not by a press, in this deal.
  bool packedByTimer = false;
  platform::Ref<platform::Text> _chipCount;
  platform::Ref<platform::Text> _betAmount;
  int32_t MaxTrun = 3;
  int32_t currentTurn = 0;  // turns in a row ended by the timer

  // Set on every device while this seat's show or side-show request is being settled: the
  // seat's timer waits, and its owner's call controls stay hidden.
  bool showPending = false;
  bool showPerformed = false;  // the pending request was answered and compared

  int32_t SeatId() const;
  platform::net::ActorNumber OwnerActor() const;
  std::string NickName() const;
  int32_t AvatarNumber() const;  // the signed-in user's avatar
  platform::net::NetworkView* View() const { return view_.Get(); }

  // Messages and operations (see the seat's protocol).
  void PlayerReady(int32_t myID);
  void UpdatedUserIcone(int32_t MyUserID, int32_t VatarNumber);
  void UpdateCardDataList(const std::vector<std::string>& names,
                          const std::vector<cards::CardData>& cards);
  void SetCardData(int32_t i);
  void ResetBettingState();
  // ResetBettingState once per deal opened on this device.
  void PrepareForDeal();
  void SetTurn(const std::string& MyPlayerID);
  void SeenTheCard();
  void CallSeen(const std::string& idName);
  void Raise(int32_t amount);
  void RaiseMoneyFromSideShow(int32_t amount);
  void Fold(const std::string& idName);
  void AutoFold(const std::string& idName);
  void FoldFromSideShow(int32_t idName);
  void CallShow(const std::string& idName);
  void CallEndTurn();
  void ResetAllPlayerTurn(int32_t playerTargetID);
  void CallEndTurnAndPacked();
  void UpdatedWinnerPrice(int32_t amount, int32_t deductAmount, const std::string& myID);
  void ClearCards();
  void updateCurrentAmount();
  void cardStatus();
  void ShowPopUpMsg();
  // Lays the own cards face down while blind, face up once seen.
  void LayOwnCards();

  // A device that sits down later learns the other seats' chips from the room: each owner keeps
  // its count in a room property (one of a few keys, with the seat id in the value), which the
  // copies made before this device sat down take over whenever it changes.
  static std::string ChipsKey(int32_t ownerActor);
  // Whether the cards so far are a whole deal that includes `owner`'s player.
  static bool DealComplete(const std::vector<std::string>& names, const std::string& owner);
  void AdoptChipsFromRoom();
  void PublishChips();

  // Sends on this seat's object through the table protocol (the owner's sends).
  bool Send(const char* name, std::vector<platform::net::WireValue> args);

  // The deal whose payout this seat's copy took, so a second payout of the same deal is
  // dropped.
  int64_t paidDeal = -1;

 protected:
  void Awake() override;
  void Start() override;
  void Update() override;
  void OnDisable() override;
  void OnDestroy() override;

 private:
  enum class FoldKind { Fold, AutoFold, SideShow };
  void Packed(const std::string& idName, FoldKind kind);
  // Moves a stake from the chips to the pot; false (and a warning) when it is not a sound one.
  bool TakeStake(int32_t amount, const char* what);
  void Subscribe();
  void Unsubscribe();
  void ConnectHandlers();
  std::string IdText() const { return std::to_string(SeatId()); }

  platform::Ref<platform::net::NetworkView> view_;
  bool chipsFromRoom_ = false;
  bool cardsSeen_ = false;  // the own player has looked at the cards of this deal
  int64_t preparedDeal_ = -1;
  uint64_t cardSubscription_ = 0;
  bool subscribed_ = false;
};

}  // namespace table
