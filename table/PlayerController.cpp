#include "table/PlayerController.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <string_view>

#include "backend/LoginManager.h"
#include "cards/GameManager.h"
#include "cards/PlayerCardRank.h"
#include "lobby/LoadLevel.h"
#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"
#include "table/CardFillController.h"
#include "table/CardManager.h"
#include "table/CardTurnManager.h"
#include "table/PotKeeper.h"
#include "table/PrivateTable.h"
#include "table/ShowBtn.h"
#include "table/TableMessageCatalogue.h"
#include "table/TableRules.h"
#include "table/WaitingPanel.h"
#include "table/WaitingRoom.h"
#include "table/WiningPanel.h"
#include "table/chipPanel.h"
#include "ui/UsernameDisplay.h"
#include "wallet/BalanceUpdate.h"
#include "wallet/TurnOverController.h"

namespace table {

using platform::net::RpcInfo;
using platform::net::WireArgs;

namespace {

int32_t TableStake(platform::Device& device) {
  auto* level = lobby::LoadLevel::Instance.Get(device);
  return level ? level->startingMoney : 0;
}

int32_t ParseInt32(const std::string& text) {
  int32_t value = 0;
  const char* end = text.data() + text.size();
  auto result = std::from_chars(text.data(), end, value);
  return result.ec == std::errc() && result.ptr == end ? value : 0;
}

void SetActive(const platform::Ref<platform::GameObject>& object, bool active) {
  if (object)
    object->SetActive(active);
}

}  // namespace

int32_t PlayerController::SeatId() const {
  return view_ ? view_->viewID() : 0;
}

platform::net::ActorNumber PlayerController::OwnerActor() const {
  return view_ ? view_->owner() : 0;
}

std::string PlayerController::NickName() const {
  if (auto* net = platform::net::NetworkService::Of(GetDevice()))
    if (const auto* player = net->FindPlayer(OwnerActor()))
      return player->nickName;
  return {};
}

std::string PlayerController::ChipsKey(int32_t ownerActor) {
  // By the owner's whole player number: the service never hands one out twice in a room, so no
  // two players share a key, and each key names the one player who may write it.
  return "Chips" + std::to_string(ownerActor);
}

void PlayerController::PublishChips() {
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!isMine || !net || !net->InRoom())
    return;
  platform::net::WireDict change;
  change.Set(ChipsKey(OwnerActor()), IdText() + ":" + std::to_string(myChips));
  net->SetRoomProperties(std::move(change));
}

void PlayerController::AdoptChipsFromRoom() {
  // A count this device has followed itself is newer than the room's, unless it lost track.
  if (isMine || (!chipsFromRoom_ && chipsKnown))
    return;
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!net || !net->InRoom())
    return;
  const auto* value = net->RoomProperty(ChipsKey(OwnerActor()));
  const auto* text = value ? std::get_if<std::string>(value) : nullptr;
  const std::string prefix = IdText() + ":";
  if (!text || text->rfind(prefix, 0) != 0)
    return;  // another seat's count under the same key, or none yet
  const std::string number = text->substr(prefix.size());
  int32_t chips = 0;
  auto result = std::from_chars(number.data(), number.data() + number.size(), chips);
  if (result.ec == std::errc() && result.ptr == number.data() + number.size()) {
    myChips = chips;
    chipsKnown = true;
  }
}

int32_t PlayerController::AvatarNumber() const {
  auto* login = backend::LoginManager::Instance.Get(GetDevice());
  return login ? login->avatarID : 0;
}

bool PlayerController::Send(const char* name, std::vector<platform::net::WireValue> args) {
  // A device on its way out of the room sends nothing more: the service would no longer pass
  // it on, while a send to all would still move this device's own copy of the chips.
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (net && net->GetState() == platform::net::NetworkService::State::Leaving) {
    Log().Warning(std::string(name) + " not sent: leaving the room");
    return false;
  }
  return view_ && view_->Rpc(TableMessageCatalogue::Get(name), std::move(args));
}

void PlayerController::Awake() {
  Instance.SetIfEmpty(GetDevice(), this);
  if (auto* view = GetComponent<platform::net::NetworkView>())
    view_ = platform::Ref<platform::net::NetworkView>(*view);
  isMine = view_ && view_->isMine();
  if (isMine) {
    if (auto* login = backend::LoginManager::Instance.Get(GetDevice()))
      myChips = ParseInt32(login->balance);
  } else if (view_) {
    // Other players' chips as their devices announced them when the seat was made.
    // A device that announces nothing beyond the seat leaves them unknown here.
    const auto& data = view_->InstantiationData();
    chipsKnown = false;
    if (data.size() >= 2)
      if (const auto* chips = std::get_if<int32_t>(&data[1])) {
        myChips = *chips;
        chipsKnown = true;
      }
    // A player who came into the room before this device (a lower player number) may have
    // moved chips that this device never saw: its count comes from what it publishes in the
    // room, and is unknown until the room has one.
    auto* net = platform::net::NetworkService::Of(GetDevice());
    chipsFromRoom_ = net && OwnerActor() < net->LocalActor();
    if (chipsFromRoom_)
      chipsKnown = false;
    // Such a player's device announced its seat before this device came into the room.
    ownerReady = chipsFromRoom_;
    AdoptChipsFromRoom();
  }
  isTurn = false;
  isPlayerReady = false;
  // Every device holds every hand, but only the owner's cards are laid face up; the others are
  // shown only when a show or side show reveals them.
  if (!isMine && m_cardPlayer)
    m_cardPlayer->spawnPoints.clear();
  ConnectHandlers();
}

void PlayerController::ConnectHandlers() {
  if (!view_)
    return;
  auto& view = *view_.Get();
  auto add = [&](const char* name, auto fn) {
    view.AddHandler(*this, TableMessageCatalogue::Get(name),
                    [this, fn](const WireArgs& args, const RpcInfo& info) {
                      // Anything the owner's device sends on its own seat shows that device at the
                      // table (its "PlayerReady" may have come while this device was still loading
                      // it).
                      if (info.sender == OwnerActor())
                        ownerReady = true;
                      fn(*this, args, info);
                    });
  };
  auto i32 = [](const WireArgs& a, size_t k) { return std::get<int32_t>(a[k]); };
  auto str = [](const WireArgs& a, size_t k) { return std::get<std::string>(a[k]); };
  add("PlayerReady",
      [i32](PlayerController& s, const WireArgs& a, const RpcInfo&) { s.PlayerReady(i32(a, 0)); });
  add("UpdatedUserIcone", [i32](PlayerController& s, const WireArgs& a, const RpcInfo&) {
    s.UpdatedUserIcone(i32(a, 0), i32(a, 1));
  });
  add("SetCardData",
      [i32](PlayerController& s, const WireArgs& a, const RpcInfo&) { s.SetCardData(i32(a, 0)); });
  add("ResetAllPlayerTurn", [i32](PlayerController& s, const WireArgs& a, const RpcInfo&) {
    s.ResetAllPlayerTurn(i32(a, 0));
  });
  add("Raise",
      [i32](PlayerController& s, const WireArgs& a, const RpcInfo&) { s.Raise(i32(a, 0)); });
  add("CallSeen",
      [str](PlayerController& s, const WireArgs& a, const RpcInfo&) { s.CallSeen(str(a, 0)); });
  add("Fold", [str](PlayerController& s, const WireArgs& a, const RpcInfo&) { s.Fold(str(a, 0)); });
  add("AutoFold",
      [str](PlayerController& s, const WireArgs& a, const RpcInfo&) { s.AutoFold(str(a, 0)); });
  add("RaiseMoneyFromSideShow", [i32](PlayerController& s, const WireArgs& a, const RpcInfo&) {
    s.RaiseMoneyFromSideShow(i32(a, 0));
  });
  add("UpdatedWinnerPrice", [i32, str](PlayerController& s, const WireArgs& a, const RpcInfo&) {
    s.UpdatedWinnerPrice(i32(a, 0), i32(a, 1), str(a, 2));
  });
}

void PlayerController::Start() {
  if (_seenCards.m_seenTxt)
    _seenCards.m_seenTxt->text = "Waiting";
  Subscribe();
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (manager)
    SetActive(manager->_callbtn, false);
  if (auto* room = WaitingRoom::instance.Get(GetDevice()))
    room->AddSeat(*this);
  PublishChips();
  Send("PlayerReady", {SeatId()});
}

void PlayerController::Update() {
  if (!isMine)
    return;
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (!manager)
    return;
  // The call controls are the own seat's while it holds the turn; never while its show or side
  // show is being settled, nor once the deal has reached its end.
  const bool show = isTurn && !manager->isWinnerCheck && !manager->isAllShowDown && !showPending;
  SetActive(manager->_callbtn, show);
  if (!show)
    return;
  // A show or side-show request of another seat takes the call button away while it is
  // settled; every later turn of this seat offers it again.
  SetActive(manager->callButton, true);
  // An action whose stake the chips do not cover is not offered.
  if (manager->callButton)
    if (auto* button = manager->callButton->GetComponent<platform::Button>())
      button->interactable =
          CardTurnManager::Covers(*this, TableRules::CallAmount(currentCallAmount));
  if (ShowBtn* showBtn = manager->m_showBtn.Get(); showBtn && showBtn->gameObject().activeSelf()) {
    const int32_t stake = manager->players.size() == 2 ? currentCallAmount
                                                       : TableRules::CallAmount(currentCallAmount);
    if (!CardTurnManager::Covers(*this, stake))
      showBtn->gameObject().SetActive(false);
  }
}

void PlayerController::Subscribe() {
  if (subscribed_)
    return;
  auto* dealer = CardManager::_cardManager.Get(GetDevice());
  if (!dealer)
    return;
  cardSubscription_ = dealer->OnSharedCardDataUpdated.Connect(
      *this,
      [this](const std::vector<std::string>& names, const std::vector<cards::CardData>& cards) {
        UpdateCardDataList(names, cards);
      });
  cardDataList = dealer->sharedCardDataList;
  PlayerName = dealer->PlayerName;
  subscribed_ = true;
}

void PlayerController::Unsubscribe() {
  if (!subscribed_)
    return;
  if (auto* dealer = CardManager::_cardManager.Get(GetDevice()))
    dealer->OnSharedCardDataUpdated.Disconnect(cardSubscription_);
  subscribed_ = false;
}

void PlayerController::OnDisable() {
  Unsubscribe();
}

void PlayerController::OnDestroy() {
  Unsubscribe();
  Instance.ClearIf(GetDevice(), this);
}

void PlayerController::PlayerReady(int32_t myID) {
  if (myID != SeatId())
    return;
  isPlayerReady = true;
  if (auto* room = WaitingRoom::instance.Get(GetDevice())) {
    // A seat that was left out of a deal because it was not ready yet comes back here, and
    // plays from the next deal.
    room->AddSeat(*this);
    room->SetStartPlayerPose();
  }
}

void PlayerController::UpdatedUserIcone(int32_t MyUserID, int32_t VatarNumber) {
  if (MyUserID != SeatId())
    return;
  if (usernameDisplay)
    usernameDisplay->UpdatedUserAvatar(VatarNumber);
}

bool PlayerController::DealComplete(const std::vector<std::string>& names,
                                    const std::string& owner) {
  // A seat that reached this device just as the deal started may be in its turn list but not in
  // the host's, which dealt without it; waiting for its cards would leave every hand empty
  // here. So the hands are also laid once every player dealt so far holds exactly three cards
  // and this seat's player is among them: each player's three cards are sent one after another.
  std::map<std::string_view, int> dealt;
  for (const auto& name : names)
    ++dealt[name];
  for (const auto& [name, count] : dealt)
    if (count != 3)
      return false;
  return dealt.count(owner) > 0;
}

void PlayerController::UpdateCardDataList(const std::vector<std::string>& names,
                                          const std::vector<cards::CardData>& cards) {
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (!manager)
    return;
  if (_seenCards.m_button) {
    if (manager->m_showBtn)
      manager->m_showBtn->gameObject().SetActive(false);
    SetActive(_seenCards.m_backCards, true);
    _seenCards.m_button->gameObject().SetActive(true);
    if (_seenCards.m_seenTxt)
      _seenCards.m_seenTxt->text = "See";
  }
  // The host's cards say who is in the deal: a seat they name joins the turn list.
  const std::string owner = std::to_string(OwnerActor());
  const bool dealt = std::find(names.begin(), names.end(), owner) != names.end();
  const bool listed =
      std::any_of(manager->playerControllers.begin(), manager->playerControllers.end(),
                  [this](const auto& p) { return p.Get() == this; });
  if (!listed && dealt) {
    manager->playerControllers.emplace_back(*this);
    manager->RebuildPlayers();
  }
  if (m_cardPlayer) {
    m_cardPlayer->hand.clear();
    for (auto& visual : m_cardPlayer->spawnedCards)
      if (visual)
        GetDevice().Destroy(*visual.Get());
    m_cardPlayer->spawnedCards.clear();
  }
  if (cards.empty() ||
      (cards.size() != 3 * manager->players.size() && !DealComplete(names, owner))) {
    LayOwnCards();
    return;
  }
  MycardDataList.clear();
  auto* game = cards::GameManager::Instance.Get(GetDevice());
  for (size_t k = 0; k < cards.size() && k < names.size(); ++k) {
    if (names[k] != owner)
      continue;
    if (m_cardPlayer && m_cardPlayer->hand.size() >= 3)
      break;
    cardData = cards[k];
    MycardDataList.push_back(cards[k]);
    if (game && m_cardPlayer)
      if (auto card = game->FindDrawCard(cards[k]))
        m_cardPlayer->AddCardToHand(card);
  }
  LayOwnCards();
  if (MycardDataList.size() < 3)
    return;
  // The own seat dealt: a device waiting for the host's cards opens its deal now. A seat dealt
  // after that is prepared as its cards come.
  auto* room = WaitingRoom::instance.Get(GetDevice());
  if (isMine && room && room->DealPending())
    room->OwnSeatDealt();
  else if (manager->DealInPlay())
    PrepareForDeal();
}

void PlayerController::PrepareForDeal() {
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (!manager || preparedDeal_ == manager->dealNumber)
    return;
  preparedDeal_ = manager->dealNumber;
  ResetBettingState();
}

void PlayerController::LayOwnCards() {
  if (!isMine)
    return;
  // Blind, the player sees only the backs; the faces turn up when the player looks, and a pack
  // does not turn them.
  const bool faceUp = cardsSeen_;
  if (!m_cardPlayer || m_cardPlayer->spawnedCards.empty())
    return;  // the backs stay as the card intake left them
  for (auto& visual : m_cardPlayer->spawnedCards)
    SetActive(visual, faceUp);
  SetActive(_seenCards.m_backCards, !faceUp);
}

void PlayerController::SetCardData(int32_t /*i*/) {
  // At a private table a hand's rank is the dealer's to tell: a record from this device would
  // tell the table what only its own player may know.
  if (!m_cardPlayer)
    return;
  if (PrivateTable::Deals(GetDevice())) {
    if (isMine)
      m_cardPlayer->DetermineHandType();  // its own rank, for what the seat may offer
    return;
  }
  auto record = m_cardPlayer->DetermineHandType();
  if (!record || record->empty())
    return;
  if (auto* store = cards::PlayerCardRank::Instance.Get(GetDevice()))
    store->SetCardRankForPlayer(SeatId(), *record);
}

void PlayerController::ResetBettingState() {
  stakedThisDeal = 0;
  packedByTimer = false;
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (!manager)
    return;
  if (manager->waitingPanel)
    manager->waitingPanel->gameObject().SetActive(false);
  if (m_cardFillController)
    m_cardFillController->FillTotal();
  bettingState = BettingState::inGame;
  showPending = false;
  SetActive(manager->_callbtn, false);
  const int32_t stake = TableStake(GetDevice());
  manager->betAmount = stake;
  if (_chipCount && _chipCount->gameObject().Parent())
    _chipCount->gameObject().Parent()->SetActive(isMine);
  currentCallAmount = stake;
  if (_betAmount)
    _betAmount->text = std::to_string(currentCallAmount);
  if (_seenCards.m_button)
    _seenCards.m_button->interactable = isMine;
  SetActive(_popUpMsg.bubble, false);
  // A turn left over from the previous deal must not be ended by the entry stake below: that
  // would open the first turn before the rank records exist.
  isTurn = false;
  cardsSeen_ = false;
  LayOwnCards();
  if (isMine) {
    const int32_t entry = TableRules::EntryStake(manager->betAmount);
    if (myChips < entry || entry <= 0) {
      if (entry > 0)
        if (auto* level = lobby::LoadLevel::Instance.Get(GetDevice()))
          level->LoadPreviews();
    } else {
      Send("Raise", {entry});
      if (manager->winPanel)
        manager->winPanel->gameObject().SetActive(false);
    }
  }
  isTurn = false;
  if (manager->waitingPanel)
    manager->waitingPanel->gameObject().SetActive(false);
}

void PlayerController::SetTurn(const std::string& MyPlayerID) {
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  isTurn = false;
  if (manager && manager->m_showBtn)
    manager->m_showBtn->gameObject().SetActive(false);
  if (IdText() != MyPlayerID)
    return;
  isTurn = true;
  if (m_cardFillController)
    m_cardFillController->StartCount();
  if (!isMine)
    return;
  cardStatus();
  if (m_cardFillController)
    m_cardFillController->StartCount();
  if (manager && !CardTurnManager::Covers(*this, TableRules::CallAmount(currentCallAmount)))
    manager->PlayerFold();
}

void PlayerController::SeenTheCard() {
  if (auto* manager = CardTurnManager::turnManager.Get(GetDevice()))
    manager->PlayerSeenTheCard();
}

void PlayerController::CallSeen(const std::string& idName) {
  if (idName == IdText()) {
    // A packed seat has nothing left to look at: its cards stay as they lie.
    if (bettingState != BettingState::Fold) {
      cardsSeen_ = true;
      LayOwnCards();
    }
    // Looking at the cards during the own show or side show leaves the seat in it (the host
    // knows the show stake by that state); the seen stake applies all the same.
    const bool inShow =
        bettingState == BettingState::Show || bettingState == BettingState::SideShow;
    if (bettingState != BettingState::Seen) {
      if (!inShow)
        bettingState = BettingState::Seen;
      currentCallAmount = 2 * TableStake(GetDevice());
      if (_betAmount)
        _betAmount->text = std::to_string(currentCallAmount);
    }
    if (isMine)
      currentTurn = 0;
  }
  cardStatus();
}

bool PlayerController::TakeStake(int32_t amount, const char* what) {
  // Only a stake that no device of this table could ever send is refused: one that is not
  // positive, or more than any stake of this table's stake.
  const int32_t largest = TableRules::LargestStake(TableStake(GetDevice()));
  if (amount <= 0 || amount > largest) {
    Log().Warning(std::string(what) + " dropped: stake " + std::to_string(amount) + " for seat " +
                  IdText() + ", the table's largest is " + std::to_string(largest));
    return false;
  }
  // The own balance is this device's to keep: a stake it does not cover would make chips.
  if (isMine && amount > myChips) {
    Log().Warning(std::string(what) + " dropped: stake " + std::to_string(amount) +
                  " for the own seat holding " + std::to_string(myChips));
    return false;
  }
  // This device's copy of another seat's chips may be unknown (its device announced none) or
  // behind (moves this device never saw): the owner's device is the one that knows, and it
  // pays the stake from its own balance, so the stake counts and the copy stops counting.
  if (!isMine && (!chipsKnown || amount > myChips)) {
    Log().Warning(std::string(what) + ": stake " + std::to_string(amount) + " for seat " +
                  IdText() +
                  (chipsKnown ? " holding " + std::to_string(myChips)
                              : std::string(" whose chips are unknown here")) +
                  "; taken, the seat's chips are unknown from now");
    chipsKnown = false;
  }
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  myChips = std::max(0, myChips - amount);
  stakedThisDeal += amount;
  if (manager) {
    manager->CountStake(amount);
    if (manager->pendingShowStakeSeat == SeatId() && bettingState == BettingState::Show)
      manager->pendingShowStakeSeat = 0;
    if (auto* token = GetDevice().Instantiate(manager->chipTemplate, gameObject().Position()))
      if (auto* chip = token->GetComponent<chipPanel>()) {
        token->SetActive(true);
        chip->AddChips(amount);
      }
  }
  return true;
}

void PlayerController::Raise(int32_t amount) {
  if (!TakeStake(amount, "Raise"))
    return;
  if (!isMine) {
    ShowPopUpMsg();
    SetActive(_popUpMsg.bubble, false);
    SetActive(_popUpMsg.bubble, true);
  }
  if (isMine)
    updateCurrentAmount();
  CallEndTurn();
}

void PlayerController::RaiseMoneyFromSideShow(int32_t amount) {
  if (!TakeStake(amount, "RaiseMoneyFromSideShow"))
    return;
  if (auto* manager = CardTurnManager::turnManager.Get(GetDevice());
      manager && manager->pendingSideShowChargeSeat == SeatId())
    manager->pendingSideShowChargeSeat = 0;
  if (!isMine) {
    ShowPopUpMsg();
    SetActive(_popUpMsg.bubble, false);
    SetActive(_popUpMsg.bubble, true);
  }
  if (isMine)
    updateCurrentAmount();
}

void PlayerController::Fold(const std::string& idName) {
  Packed(idName, FoldKind::Fold);
}

void PlayerController::AutoFold(const std::string& idName) {
  Packed(idName, FoldKind::AutoFold);
}

void PlayerController::FoldFromSideShow(int32_t idName) {
  Packed(std::to_string(idName), FoldKind::SideShow);
}

void PlayerController::Packed(const std::string& idName, FoldKind kind) {
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (idName == IdText()) {
    bettingState = BettingState::Fold;
    packedByTimer = kind == FoldKind::AutoFold;
    showPending = false;
    ShowPopUpMsg();
    SetActive(_popUpMsg.bubble, true);
    if (manager) {
      std::erase_if(manager->playerControllers, [this](const auto& p) { return p.Get() == this; });
      manager->RebuildPlayers();
    }
    // A packed seat's timer stops at once, so it cannot run out and cancel the end of turn.
    if (m_cardFillController)
      m_cardFillController->FillTotal();
    if (isMine) {
      if (kind == FoldKind::AutoFold) {
        if (currentTurn > MaxTrun)
          GetDevice().App().Quit();
      } else {
        currentTurn = 0;
      }
    }
  }
  if (manager && kind != FoldKind::SideShow)
    manager->currentPlayerIndex -= 1;
  Invoke("CallEndTurn", 0.2, [this] { CallEndTurn(); });
}

void PlayerController::CallShow(const std::string& idName) {
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (m_cardFillController)
    m_cardFillController->FillTotal();
  if (idName == IdText()) {
    bettingState = BettingState::Show;
    if (isMine) {
      // The show stake: the seat's stake, covered (the show is offered only then) or, if the
      // chips fell short meanwhile, whatever the chips hold.
      const int32_t stake = std::min(currentCallAmount, myChips);
      if (stake > 0)
        Send("Raise", {stake});
      currentTurn = 0;
    }
  }
  if (manager) {
    if (manager->m_showBtn)
      manager->m_showBtn->gameObject().SetActive(false);
    manager->CheckingAllPlayerNullEntries();
    manager->isAllShowDown = true;
    manager->TriggerWinCheck();
  }
}

void PlayerController::CallEndTurn() {
  CancelInvoke("CallEndTurn");
  if (m_cardFillController)
    m_cardFillController->FillTotal();
  if (isMine && isTurn) {
    isTurn = false;
    Send("ResetAllPlayerTurn", {SeatId()});
  }
}

void PlayerController::ResetAllPlayerTurn(int32_t playerTargetID) {
  isTurn = false;
  if (isMine && playerTargetID == SeatId())
    if (auto* manager = CardTurnManager::turnManager.Get(GetDevice()))
      manager->EndTurn();
}

void PlayerController::CallEndTurnAndPacked() {
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  // Packed a moment before the timer ran out: the pending end of that pack must still happen.
  if (bettingState == BettingState::Fold) {
    CallEndTurn();
    return;
  }
  CancelInvoke("CallEndTurn");
  if (bettingState == BettingState::Show || !manager || manager->isAllShowDown ||
      manager->isWinnerCheck)
    return;
  Log().Info("Call For End Trun ****************************** ");
  if (m_cardFillController)
    m_cardFillController->FillTotal();
  if (isMine && isTurn) {
    ++currentTurn;
    manager->AutoPlayerFold();
  }
}

void PlayerController::UpdatedWinnerPrice(int32_t amount, int32_t deductAmount,
                                          const std::string& myID) {
  if (myID != IdText())
    return;
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (!manager)
    return;
  // At a private table only the seat the dealer's final check names is paid, whatever a host
  // says.
  if (PrivateTable::Checking(GetDevice())) {
    const auto* final =
        PrivateTable::Verdict(GetDevice(), platform::net::PrivateCompareKind::Final);
    if (!final || final->winner != SeatId()) {
      Log().Warning("UpdatedWinnerPrice for seat " + myID + " refused: " +
                    (final ? "the dealer's final check names seat " + std::to_string(final->winner)
                           : std::string("the dealer has not named a winner")));
      return;
    }
  }
  // The pot is checked only where this device counted the deal from its start; one that sat
  // down during the deal saw part of it, and takes the host's word with a warning.
  const bool overPot = static_cast<int64_t>(amount) + deductAmount > manager->totalChips;
  if (paidDeal == manager->dealNumber || amount <= 0 || deductAmount < 0 ||
      (overPot && manager->PotCounted())) {
    Log().Warning("UpdatedWinnerPrice dropped: " + std::to_string(amount) + " + " +
                  std::to_string(deductAmount) + " for seat " + myID + ", pot " +
                  std::to_string(manager->totalChips) +
                  (paidDeal == manager->dealNumber ? ", already paid" : ""));
    return;
  }
  if (overPot)
    Log().Warning("UpdatedWinnerPrice: " + std::to_string(amount) + " + " +
                  std::to_string(deductAmount) + " is more than the part of the pot seen here (" +
                  std::to_string(manager->totalChips) + "); paid as the host says");
  paidDeal = manager->dealNumber;
  manager->DealPaid();
  // The chips are the winner's as soon as the payout is known, so the chip check of the restart
  // sees them; the token only shows the way they go.
  myChips += amount;
  if (auto* keeper = PotKeeper::instance.Get(GetDevice()))
    keeper->PayoutSeen(*this, amount);
  const platform::Vec3 from =
      manager->totalChipPanel ? manager->totalChipPanel->Position() : platform::Vec3{};
  if (auto* token = GetDevice().Instantiate(manager->chipTemplate, from))
    if (auto* chip = token->GetComponent<chipPanel>()) {
      token->SetActive(true);
      chip->ChipsAddToPlayer(amount, *this);
    }
  if (isMine) {
    updateCurrentAmount();
    if (auto* reporter = wallet::TurnOverController::instance.Get(GetDevice()))
      reporter->SubmitWinAmount(std::to_string(amount));
  }
}

void PlayerController::ClearCards() {
  if (cardDataList)
    cardDataList->clear();
  if (PlayerName)
    PlayerName->clear();
  if (m_cardPlayer) {
    m_cardPlayer->hand.clear();
    for (auto& visual : m_cardPlayer->spawnedCards)
      if (visual)
        GetDevice().Destroy(*visual.Get());
    m_cardPlayer->spawnedCards.clear();
  }
  MycardDataList.clear();
  cardsSeen_ = false;
  LayOwnCards();
}

void PlayerController::updateCurrentAmount() {
  if (!isMine)
    return;
  if (myChips < 0)
    myChips = 0;
  if (_chipCount)
    _chipCount->text = std::to_string(myChips);
  PublishChips();
  if (auto* balance = wallet::BalanceUpdate::Instance.Get(GetDevice()))
    balance->SendBalanceUpdateRequest(myChips);
}

void PlayerController::cardStatus() {
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (!manager)
    return;
  ShowBtn* showBtn = manager->m_showBtn.Get();
  const size_t count = manager->players.size();
  if (isMine && isTurn && count == 2 && showBtn)
    showBtn->gameObject().SetActive(true);
  ShowPopUpMsg();
  if (isMine && showBtn) {
    bool offer;
    if (count <= 2) {
      offer = count == 2;
    } else {
      const int rank = m_cardPlayer ? static_cast<int>(m_cardPlayer->rank) : 0;
      offer = rank >= 2 && rank <= 6 && manager->AreAllPlayersSeeingCard();
    }
    // Never while its own request is being settled, nor when the chips do not cover the charge.
    const int32_t stake =
        count == 2 ? currentCallAmount : TableRules::CallAmount(currentCallAmount);
    if (showPending || !CardTurnManager::Covers(*this, stake))
      offer = false;
    showBtn->gameObject().SetActive(offer);
  }
  if (!isMine) {
    SetActive(_popUpMsg.bubble, false);
    SetActive(_popUpMsg.bubble, true);
  }
}

void PlayerController::ShowPopUpMsg() {
  SetActive(_popUpMsg.bubble, false);
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  const size_t count = manager ? manager->players.size() : 0;
  std::string bubble;
  std::string label;
  switch (bettingState) {
    case BettingState::SideShow:
      bubble = "Side Show";
      break;
    case BettingState::Show:
      bubble = count == 2 ? "Show" : "Side Show";
      break;
    case BettingState::Seen:
      bubble = label = "Seen";
      break;
    case BettingState::Fold:
      bubble = label = "Packed";
      break;
    default:
      bubble = "Blind";
      break;
  }
  if (_popUpMsg._msgTxt)
    _popUpMsg._msgTxt->text = bubble;
  if (!label.empty() && _seenCards.m_seenTxt)
    _seenCards.m_seenTxt->text = label;
}

}  // namespace table
