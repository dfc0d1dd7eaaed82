#include "table/PrivateTable.h"

#include "cards/CardRank.h"
#include "cards/CardSuit.h"
#include "cards/DealRecord.h"
#include "cards/GameManager.h"
#include "cards/PlayerCardRank.h"
#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "table/CardManager.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/TablePrivacy.h"
#include "table/WaitingRoom.h"

#include <algorithm>

namespace table {

using platform::net::PrivateCompareKind;
using platform::net::PrivateDealClient;

PrivateDealClient* PrivateTable::Deals(platform::Device& device) {
  auto* net = platform::net::NetworkService::Of(device);
  return net && net->RoomIsPrivate() ? &net->PrivateDeals() : nullptr;
}

PrivateDealClient* PrivateTable::Checking(platform::Device& device) {
  auto* manager = CardTurnManager::turnManager.Get(device);
  auto* deals = Deals(device);
  return deals && manager && manager->privateDeal != 0 && deals->Find(manager->privateDeal)
             ? deals
             : nullptr;
}

const platform::net::PrivateDealVerdict* PrivateTable::Verdict(platform::Device& device,
                                                               PrivateCompareKind kind, int32_t a,
                                                               int32_t b) {
  auto* deals = Deals(device);
  auto* manager = CardTurnManager::turnManager.Get(device);
  if (!deals || !manager || manager->privateDeal == 0)
    return nullptr;
  return deals->VerdictOf(manager->privateDeal, kind, a, b);
}

cards::CardData PrivateTable::FaceDown() {
  cards::CardData card;
  card.cardName = "Face down";
  return card;
}

cards::CardData PrivateTable::CardOf(platform::Device& device, int index) {
  const cards::CardFace face = cards::DealRecord::PackCard(index);
  auto* game = cards::GameManager::Instance.Get(device);
  if (game && game->cardDatabase)
    for (const auto& card : game->cardDatabase->cards)
      if (card && card->suit == face.suit && card->rank == face.rank)
        return card->GetCardData();
  // No such card here: the record still names it, so the seat's hand reads the same.
  cards::CardData card;
  card.suit = std::string(cards::CardSuitName(face.suit));
  card.rank = std::string(cards::CardRankName(face.rank));
  card.cardName = card.rank + " of " + card.suit;
  card.cardValue = static_cast<int32_t>(face.rank);
  return card;
}

void PrivateTable::Dealt(platform::Device& device, const PrivateDealClient::Deal& deal) {
  auto* manager = CardTurnManager::turnManager.Get(device);
  auto* dealer = CardManager::_cardManager.Get(device);
  if (!manager || !dealer)
    return;
  manager->privateDeal = deal.number;
  manager->lastDealCheck = PrivateDealClient::Check::Pending;
  if (auto* privacy = TablePrivacy::current.Get(device)) {
    privacy->isPrivate = true;
    privacy->dealVerified = privacy->dealFailed = false;
  }
  // The host asked for every seat of its turn list; a seat whose seed did not come in time sits
  // this deal out as if it had not been ready: it pays nothing, and the after-turn routine drops
  // it from the turn list.
  for (const auto& seat : manager->players)
    if (seat && std::find(deal.dealtSeats.begin(), deal.dealtSeats.end(), seat->SeatId()) ==
                    deal.dealtSeats.end()) {
      device.Log().Info("Seat " + std::to_string(seat->SeatId()) + " sits deal " +
                        std::to_string(deal.number) + " out: its seed did not come in time");
      seat->bettingState = BettingState::None;
    }
  for (int32_t seatId : deal.dealtSeats) {
    const std::string owner = std::to_string(platform::net::ActorOfViewId(seatId));
    for (size_t k = 0; k < 3; ++k)
      dealer->SyncPlayerCardData(owner, seatId == deal.mySeat && deal.myCards.size() == 3
                                            ? CardOf(device, deal.myCards[k])
                                            : FaceDown());
  }
  // The own hand's type decides what the seat may offer; the cards may come after the opening
  // asked for it, on a slow link.
  if (PlayerController* own = manager->FindSeat(deal.mySeat);
      own && own->isMine && own->m_cardPlayer)
    own->m_cardPlayer->DetermineHandType();
}

void PrivateTable::Ranked(platform::Device& device, const PrivateDealClient::Deal& deal,
                          const platform::net::PrivateDealRanks& ranks) {
  auto* manager = CardTurnManager::turnManager.Get(device);
  auto* store = cards::PlayerCardRank::Instance.Get(device);
  if (!manager || !store || deal.number != manager->privateDeal)
    return;  // late: the table has moved on to another deal
  for (const auto& rank : ranks.ranks) {
    const cards::PlayerData* entry = store->TakeDealerRecord(rank.seat, rank.record);
    if (!entry)
      continue;
    auto& list = manager->playerList;
    std::erase_if(list,
                  [entry](const cards::PlayerData& p) { return p.playerID == entry->playerID; });
    list.push_back(*entry);
  }
}

void PrivateTable::Shown(platform::Device& device,
                         const platform::net::PrivateDealVerdict& verdict) {
  auto* manager = CardTurnManager::turnManager.Get(device);
  auto* privacy = TablePrivacy::current.Get(device);
  if (!manager || !privacy || verdict.hands.empty() || verdict.deal != manager->privateDeal)
    return;
  if (privacy->shownDeal != verdict.deal) {
    privacy->shownDeal = verdict.deal;
    privacy->shownHands.clear();
  }
  for (const auto& hand : verdict.hands) {
    if (hand.cards.size() != 3)
      continue;
    std::vector<std::string> names;
    for (uint8_t index : hand.cards)
      names.push_back(CardOf(device, index).cardName);
    privacy->shownHands[hand.seat] = std::move(names);
  }
}

void PrivateTable::Checked(platform::Device& device, const PrivateDealClient::Deal& deal) {
  auto* manager = CardTurnManager::turnManager.Get(device);
  // A hand shown late can still fail a deal after the next one is dealt: the warning is logged,
  // but the table's mark stays with the deal being played.
  if (!manager || deal.number < manager->privateDeal)
    return;
  manager->lastDealCheck = deal.check;
  manager->lastDealFailure = deal.failure;
  if (auto* privacy = TablePrivacy::current.Get(device)) {
    privacy->isPrivate = true;
    privacy->dealVerified = deal.check == PrivateDealClient::Check::Verified;
    privacy->dealFailed = deal.check == PrivateDealClient::Check::Failed;
  }
}

}  // namespace table
