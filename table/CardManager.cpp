/*
 * Deals the cards and keeps what was dealt in two parallel lists, one of cards and one of their
 * owners. InitializeGame empties the lists on the device that runs it, and only the master client
 * goes on to deal. At a private table it asks the relay, whose answers come back through the
 * signals connected in Awake. Elsewhere it draws the cards and sends each as its own message, and
 * the handler for that message fills the lists and tells the listeners.
 */
#include "table/CardManager.h"

#include "cards/GameManager.h"
#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/PrivateTable.h"
#include "table/TableMessageCatalogue.h"

namespace table {

using platform::net::WireArgs;

void CardManager::Awake() {
  _cardManager.Set(GetDevice(), this);
  auto* view = GetComponent<platform::net::NetworkView>();
  // Without a view no handler or signal is connected, and InitializeGame later stops at its own
  // check of view_.
  if (!view) {
    Log().Warning("CardManager has no network view");
    return;
  }
  view_ = platform::Ref<platform::net::NetworkView>(*view);
  view->AddHandler(*this, TableMessageCatalogue::Get("SyncPlayerCardData"),
                   [this](const WireArgs& args, const platform::net::RpcInfo&) {
                     auto card = cards::CardData::FromDictionary(
                         std::get<platform::net::WireDict>(args[1]), Log());
                     // A record that cannot be read adds neither card nor owner, which keeps the
                     // two lists in step.
                     if (card)
                       SyncPlayerCardData(std::get<std::string>(args[0]), *card);
                   });
  // At a private table the relay deals: this device hears of its own cards, and of the deck
  // once the deal is over.
  if (auto* net = platform::net::NetworkService::Of(GetDevice())) {
    // Connected at whatever kind of table; each handler asks whether the table is private at the
    // time it fires.
    auto& deals = net->PrivateDeals();
    deals.OnDealt.Connect(*this, [this](const platform::net::PrivateDealClient::Deal& deal) {
      if (PrivateTable::Deals(GetDevice()))
        PrivateTable::Dealt(GetDevice(), deal);
    });
    deals.OnChecked.Connect(*this, [this](const platform::net::PrivateDealClient::Deal& deal) {
      if (PrivateTable::Deals(GetDevice()))
        PrivateTable::Checked(GetDevice(), deal);
    });
    deals.OnVerdict.Connect(*this, [this](const platform::net::PrivateDealClient::Deal&,
                                          const platform::net::PrivateDealVerdict& verdict) {
      if (PrivateTable::Deals(GetDevice()))
        PrivateTable::Shown(GetDevice(), verdict);
    });
    deals.OnRanks.Connect(*this, [this](const platform::net::PrivateDealClient::Deal& deal,
                                        const platform::net::PrivateDealRanks& ranks) {
      if (PrivateTable::Deals(GetDevice()))
        PrivateTable::Ranked(GetDevice(), deal, ranks);
    });
  }
  view->AddHandler(*this, TableMessageCatalogue::Get("ClearCardRPC"),
                   [this](const WireArgs&, const platform::net::RpcInfo&) { ClearCardRPC(); });
}

void CardManager::InitializeGame() {
  Log().Info("Inisialized start");
  ClearCardRPC();
  // Until the dealer deals it, this device has seen nothing of the new deal.
  if (auto* manager = CardTurnManager::turnManager.Get(GetDevice()))
    manager->privateDeal = 0;
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!net || !net->IsMasterClient() || !view_)
    return;
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (!manager || manager->players.empty())
    return;
  // A copy, so the loops below hold even if players changes while they run.
  const auto seats = manager->players;
  if (auto* deals = PrivateTable::Deals(GetDevice())) {
    // The relay deals, from a deck nobody here can choose; the host only names the seats.
    std::vector<int32_t> ids;
    for (const auto& seat : seats)
      if (seat)
        ids.push_back(seat->SeatId());
    Log().Info("Private deal asked for " + std::to_string(ids.size()) + " seats");
    deals->Start(std::move(ids));
    return;
  }
  // Counts only seats dealt debug cards: the first gets DebugCards1, and the second and later ones
  // get DebugCards2.
  int counter = 0;
  for (const auto& seat : seats) {
    if (!seat)
      continue;
    std::vector<cards::CardData> records;
    if (manager->isDebug)
      records = GetDebugPlayerCards(counter++);
    else
      records = GetPlayerCards();
    // Cards are labelled with the owner's actor number, while the private deal above names seats
    // by seat id; the two must not be mixed.
    const std::string owner = std::to_string(seat->OwnerActor());
    for (const auto& record : records) {
      view_->Rpc(TableMessageCatalogue::Get("SyncPlayerCardData"),
                 WireArgs{owner, record.ToDictionary()});
      Log().Info("send Card data " + seat->gameObject().name() + " Player Name " + owner);
    }
  }
}

std::vector<cards::CardData> CardManager::GetPlayerCards() {
  std::vector<cards::CardData> records;
  auto* game = cards::GameManager::Instance.Get(GetDevice());
  // A draw that gives no card is skipped, so a hand may come back with fewer than three, or empty
  // without a game manager.
  for (int k = 0; k < 3 && game; ++k)
    if (auto card = game->DrawCard())
      records.push_back(card->GetCardData());
  return records;
}

std::vector<cards::CardData> CardManager::GetDebugPlayerCards(int myDebugCardNumber) {
  std::vector<cards::CardData> records;
  auto* manager = CardTurnManager::turnManager.Get(GetDevice());
  if (!manager)
    return records;
  const auto& list = myDebugCardNumber == 0 ? manager->DebugCards1 : manager->DebugCards2;
  // An empty slot among the first three is skipped, not made up from the fourth.
  for (size_t k = 0; k < 3 && k < list.size(); ++k)
    if (list[k])
      records.push_back(list[k]->GetCardData());
  return records;
}

void CardManager::SyncPlayerCardData(const std::string& playerId, const cards::CardData& card) {
  // A deal holds at most three cards for each of six seats; more is not a deal.
  if (sharedCardDataList->size() >= 18) {
    Log().Warning("SyncPlayerCardData dropped: the deal already holds 18 cards");
    return;
  }
  sharedCardDataList->push_back(card);
  PlayerName->push_back(playerId);
  // Goes out after every card with the lists so far, so listeners must cope with a partial deal:
  // three seats of three cards give nine calls, and only the last has all nine.
  OnSharedCardDataUpdated.Emit(*PlayerName, *sharedCardDataList);
}

void CardManager::ClearCard() {
  // The restart calls this on each device, but only the one that owns the view sends the message.
  if (view_ && view_->isMine())
    view_->Rpc(TableMessageCatalogue::Get("ClearCardRPC"), {});
}

void CardManager::ClearCardRPC() {
  Log().Info("Cleared Data -==========");
  // The lists are emptied in place, so whoever shares the pointers sees them empty; no signal goes
  // out to say so.
  sharedCardDataList->clear();
  PlayerName->clear();
  gameInitialized = false;
}

}  // namespace table
