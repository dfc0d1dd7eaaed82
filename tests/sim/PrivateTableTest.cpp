#include <algorithm>

#include "cards/DealRecord.h"
#include "cards/HandEvaluator.h"
#include "cards/PlayerCardRank.h"
#include "platform/net/NetworkService.h"
#include "platform/net/NetworkView.h"
#include "platform/net/PrivateDealer.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"
#include "table/PrivateTable.h"
#include "table/TableMessageCatalogue.h"
#include "table/TablePrivacy.h"
#include "tests/sim/TableFixture.h"

namespace sim::testing {
namespace {

using platform::net::PrivateDealClient;

SimOptions PrivateBots(int seats, uint64_t seed = 7) {
  SimOptions options;
  options.seats = seats;
  options.seed = seed;
  options.privateTable = true;
  return options;
}

// Bots play a private table through its buttons: every deal is conserved and agreed on, no
// device holds another seat's cards while it is played, and every device checks every deal.
TEST(PrivateTable, PlaysDealsThatEveryDeviceVerifies) {
  TableSim sim(PrivateBots(3));
  ASSERT_TRUE(sim.WaitSeated());
  bool sawPlay = false;
  // While a deal is played, each device knows its own seat's cards and no other's.
  sim.onSent = [&](TableSim::Player&, const platform::net::RemoteCall& call) {
    if (call.name != "FindCurrentTrunPlayer")
      return;
    for (TableSim::Player* p : sim.Present()) {
      auto* manager = TableSim::Table(*p->device);
      if (!manager)
        continue;
      for (const auto& seat : manager->players) {
        if (!seat)
          continue;
        const bool faceDown =
            std::all_of(seat->MycardDataList.begin(), seat->MycardDataList.end(),
                        [](const cards::CardData& c) { return c.rank.empty() && c.suit.empty(); });
        EXPECT_EQ(faceDown, !seat->isMine) << "seat " << seat->SeatId();
        sawPlay = true;
      }
      // Nor does its store of rank records hold a record of a hand it has not been shown.
      const auto* deal = TableSim::Net(*p->device).PrivateDeals().Find(manager->privateDeal);
      for (const std::string& id : cards::PlayerCardRank::Instance.Get(*p->device)->playerIDs)
        EXPECT_TRUE(deal && deal->ranks.count(std::stoi(id))) << "seat " << id;
    }
  };
  ASSERT_TRUE(sim.RunDeals(6, 600)) << Where(sim);
  sim.onSent = nullptr;
  EXPECT_TRUE(sawPlay);
  ExpectClean(sim);
  EXPECT_EQ(sim.Totals().failedChecks, 0);
  EXPECT_GE(sim.Totals().verified, 6 * 3 - 3);  // each device, each deal (a deal may close early)
  for (TableSim::Player* p : sim.Present()) {
    EXPECT_EQ(TableSim::Table(*p->device)->lastDealCheck, PrivateDealClient::Check::Verified);
    // What the table's screen draws its private mark from.
    const auto* privacy = table::TablePrivacy::current.Get(*p->device);
    ASSERT_NE(privacy, nullptr);
    EXPECT_TRUE(privacy->isPrivate && privacy->dealVerified && !privacy->dealFailed);
  }
}

// What every device present logged, for refusals a test expects everywhere.
bool EveryDeviceLogged(TableSim& sim, const std::string& fragment) {
  for (TableSim::Player* p : sim.Present())
    if (!p->device->Log().Contains(fragment))
      return false;
  return true;
}

const platform::net::PrivateDealVerdict* FinalOn(platform::Device& device) {
  return table::PrivateTable::Verdict(device, platform::net::PrivateCompareKind::Final);
}

// Lag, jitter and players coming and going: still conserved, agreed and verified throughout.
TEST(PrivateTable, HoldsWithLagAndDepartures) {
  SimOptions options = PrivateBots(4, 21);
  options.latency = 0.08;
  options.jitter = 0.02;
  options.departRate = 0.15;
  TableSim sim(options);
  ASSERT_TRUE(sim.WaitSeated());
  ASSERT_TRUE(sim.RunDeals(20, 3000)) << Where(sim);
  ExpectClean(sim);
  EXPECT_EQ(sim.Totals().failedChecks, 0) << Faults(sim);
  EXPECT_GT(sim.Totals().departures, 0);
}

// A device whose seed does not come in time sits every deal out: dealt nothing, it pays nothing,
// and the others play on.
TEST(PrivateTable, ASeatThatWithholdsItsSeedIsLeftOutAndPaysNothing) {
  TableSim sim(PrivateBots(3, 5));
  ASSERT_TRUE(sim.WaitSeated());
  TableSim::Player& late = sim.At(2);
  TableSim::Net(*late.device).PrivateDeals().autoSeed = false;
  const int32_t chips = TableSim::OwnSeat(*late.device)->myChips;
  ASSERT_TRUE(sim.RunDeals(4, 600)) << Where(sim);
  int played = 0;
  for (const DealRecord& d : sim.Deals()) {
    if (d.privateDeal == 0 || std::count(d.seats.begin(), d.seats.end(), late.seat))
      continue;  // a deal dealt before the seed was held back
    ++played;
    EXPECT_EQ(d.stakes.count(late.seat), 0u) << "deal " << d.number;
    EXPECT_EQ(d.seats.size(), 2u);
  }
  EXPECT_GE(played, 3);
  ExpectClean(sim);
  EXPECT_EQ(TableSim::OwnSeat(*late.device)->myChips, chips);
}

std::string RecordOf(const platform::net::Bytes& hand) {
  return cards::HandEvaluator::FormatRankRecord(cards::HandEvaluator::Evaluate(
      {cards::DealRecord::PackCard(hand[0]), cards::DealRecord::PackCard(hand[1]),
       cards::DealRecord::PackCard(hand[2])}));
}

// The table's rank records come from the dealer: one a device sends is dropped everywhere, and
// once the final check shows the hands still in, every device's store holds the dealer's records
// of exactly those, its screen's state the hands themselves, and the host's winner entry the
// winner's record.
TEST(PrivateTable, RankRecordsAndShownHandsComeFromTheDealer) {
  TableSim sim(PrivateBots(3, 13));
  ASSERT_TRUE(sim.WaitSeated());
  ASSERT_TRUE(WaitTurn(sim));
  TableSim::Player* host = sim.Host();
  auto* table = TableSim::Table(*host->device);
  const int32_t seat = table->players.front()->SeatId();
  table->GetComponent<platform::net::NetworkView>()->Rpc(
      table::TableMessageCatalogue::Get("UpdateCardRanksRPC"),
      {std::string("Rank: Trail, Top: Ace, Kicker: Ace, Flop: Ace"), seat});
  sim.Run(0.5);
  EXPECT_TRUE(
      EveryDeviceLogged(sim, "UpdateCardRanksRPC for seat " + std::to_string(seat) +
                                 " dropped: at a private table the dealer tells the ranks"));

  const auto shownEverywhere = [&] {
    for (TableSim::Player* p : sim.Present()) {
      const auto* final = FinalOn(*p->device);
      if (!final || final->hands.size() < 2)
        return false;
      const auto* store = cards::PlayerCardRank::Instance.Get(*p->device);
      const auto* privacy = table::TablePrivacy::current.Get(*p->device);
      if (store->playerIDs.size() != final->hands.size() || privacy->shownDeal != final->deal)
        return false;
      for (const auto& hand : final->hands) {
        const auto at =
            std::find(store->playerIDs.begin(), store->playerIDs.end(), std::to_string(hand.seat));
        if (at == store->playerIDs.end() ||
            store->allCardData[static_cast<size_t>(at - store->playerIDs.begin())] !=
                RecordOf(hand.cards))
          return false;
        std::vector<std::string> names;
        for (uint8_t card : hand.cards)
          names.push_back(table::PrivateTable::CardOf(*p->device, card).cardName);
        const auto shown = privacy->shownHands.find(hand.seat);
        if (shown == privacy->shownHands.end() || shown->second != names)
          return false;
      }
      if (p == sim.Host() && TableSim::Table(*p->device)->winner.netViewID != final->winner)
        return false;
    }
    return true;
  };
  EXPECT_TRUE(sim.RunUntil(shownEverywhere, 600)) << Where(sim);
}

// Every device holds the dealer's changed card against it, warns, and marks the deal failed.
void ExpectEveryDeviceCaughtIt(TableSim& sim) {
  for (TableSim::Player* p : sim.Present()) {
    SCOPED_TRACE("player " + std::to_string(p->index));
    EXPECT_EQ(TableSim::Table(*p->device)->lastDealCheck, PrivateDealClient::Check::Failed);
    EXPECT_TRUE(p->device->Log().Contains("failed its check"));
    const auto* privacy = table::TablePrivacy::current.Get(*p->device);
    ASSERT_NE(privacy, nullptr);
    EXPECT_TRUE(privacy->isPrivate && privacy->dealFailed && !privacy->dealVerified);
  }
}

// The dealer changes a card after its commitment, in a deal the bots play out.
TEST(PrivateTable, ADealerThatChangesACardIsCaughtByEveryDevice) {
  TableSim sim(PrivateBots(3, 9));
  ASSERT_TRUE(sim.WaitSeated());
  auto* dealer = sim.Hub().Core().DealerOf(TableSim::Net(*sim.Host()->device).RoomName());
  ASSERT_NE(dealer, nullptr);
  dealer->TamperForTest(1, 0);
  ASSERT_TRUE(sim.RunDeals(1, 600)) << Where(sim);
  EXPECT_EQ(sim.Deals().front().failedChecks, 3) << Faults(sim);
  ExpectEveryDeviceCaughtIt(sim);
}

// Two seats pack and the third wins standing alone: no hand is ever shown, so only the device
// dealt the changed card could catch it from what the play showed. The others catch it too, from
// the signed hand that device shows round once the seeds are out.
TEST(PrivateTable, ADealerThatChangesAHandNobodyShowsIsCaughtByEveryDevice) {
  SimOptions options = PrivateBots(3, 9);
  options.bots = false;
  TableSim sim(options);
  ASSERT_TRUE(sim.WaitSeated());
  sim.Hub().Core().DealerOf(TableSim::Net(*sim.Host()->device).RoomName())->TamperForTest(1, 0);
  const auto ids = SeatIds(sim);
  EXPECT_EQ(Act(sim, paths::kPack), ids[1]);
  EXPECT_EQ(Act(sim, paths::kPack), ids[2]);
  ASSERT_TRUE(sim.RunDeals(1, 20)) << Where(sim);
  EXPECT_EQ(sim.Deals()[0].end, "last-standing");
  EXPECT_EQ(sim.Deals()[0].failedChecks, 3) << Faults(sim);
  ExpectEveryDeviceCaughtIt(sim);
}

// A modified host pays a seat the dealer did not name: refused on every device, the seat's
// chips untouched; and a show result the dealer never gave is refused too.
TEST(PrivateTable, AHostsPayoutOrShowResultAgainstTheDealerIsRefusedEverywhere) {
  TableSim sim(PrivateBots(3, 13));
  ASSERT_TRUE(sim.WaitSeated());
  TableSim::Player* host = sim.Host();
  ASSERT_TRUE(WaitTurn(sim));
  // Mid-deal no hands have been compared: a show result now is forged.
  auto* table = TableSim::Table(*host->device);
  const int32_t named = table->players.front()->SeatId();
  auto* view = table->GetComponent<platform::net::NetworkView>();
  ASSERT_NE(view, nullptr);
  view->Rpc(table::TableMessageCatalogue::Get("SetShowWinner"), {named});
  sim.Run(0.5);
  EXPECT_TRUE(
      EveryDeviceLogged(sim, "SetShowWinner for seat " + std::to_string(named) + " refused"));

  ASSERT_TRUE(sim.RunUntil([&] { return FinalOn(*host->device) != nullptr; }, 300));
  const int32_t winner = FinalOn(*host->device)->winner;
  table::PlayerController* loser = nullptr;
  for (const auto& seat : TableSim::Table(*host->device)->playerControllers)
    if (seat && seat->SeatId() != winner)
      loser = seat.Get();
  ASSERT_NE(loser, nullptr);
  const int32_t loserId = loser->SeatId();
  std::map<TableSim::Player*, int32_t> before;
  for (TableSim::Player* p : sim.Present())
    before[p] = TableSim::Seat(*p->device, loserId)->myChips;
  loser->Send("UpdatedWinnerPrice", {500, 10, std::to_string(loserId)});
  sim.Run(0.5);
  EXPECT_TRUE(EveryDeviceLogged(
      sim, "UpdatedWinnerPrice for seat " + std::to_string(loserId) + " refused"));
  for (TableSim::Player* p : sim.Present())
    EXPECT_EQ(TableSim::Seat(*p->device, loserId)->myChips, before[p]);
}

}  // namespace
}  // namespace sim::testing
