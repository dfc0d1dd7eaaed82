/*
 * Copies the hands carried by private-deal verdicts into the device's current TablePrivacy,
 * turning card indexes into card names.
 */
#include "scenes/ShownHandsKeeper.h"

#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"
#include "platform/net/PrivateDealClient.h"
#include "table/PrivateTable.h"
#include "table/TablePrivacy.h"

namespace scenes {

void ShownHandsKeeper::Awake() {
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!net)
    return;
  net->PrivateDeals().OnVerdict.Connect(
      *this, [this](const platform::net::PrivateDealClient::Deal&,
                    const platform::net::PrivateDealVerdict& verdict) {
        auto* privacy = table::TablePrivacy::current.Get(GetDevice());
        if (!privacy)
          return;
        // A verdict for another deal drops the hands kept so far. One for the same deal adds to
        // them, replacing just the seats it names.
        if (privacy->shownDeal != verdict.deal) {
          privacy->shownDeal = verdict.deal;
          privacy->shownHands.clear();
        }
        for (const auto& hand : verdict.hands) {
          // Anything but three cards is skipped, leaving the seat's earlier entry as it was.
          if (hand.cards.size() != 3)
            continue;
          std::vector<std::string> names;
          for (uint8_t index : hand.cards)
            names.push_back(table::PrivateTable::CardOf(GetDevice(), index).cardName);
          privacy->shownHands[hand.seat] = std::move(names);
        }
      });
}

}  // namespace scenes
