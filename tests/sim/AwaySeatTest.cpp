#include "tests/sim/TableFixture.h"

#include "platform/net/NetworkService.h"
#include "table/TableRules.h"

namespace sim::testing {
namespace {

// A phone whose link drops keeps its seat for the resume window; the table goes on meanwhile.
// Three players: the host (lowest seat), then the two others in seat order. Each case holds one
// device away at one moment of a deal and checks that the pot is paid once, to the right seat,
// or filed, and that the books balance.
enum class Away {
  Winner,      // the seat about to win, from just before the host's pack
  Host,        // the host (who lost), from the moment its result is out
  TurnHolder,  // the seat on turn, from the start of its turn; it presses call meanwhile
};

struct Case {
  const char* name;
  Away who;
  double seconds;  // how long the link stays down
  bool comesBack;  // false: the session ends at the window, a departure
};

class AwaySeat : public ::testing::TestWithParam<Case> {};

TEST_P(AwaySeat, PotPaidOnceOrFiledAndBooksBalance) {
  const Case c = GetParam();
  TableSim sim(Scripted(3));
  ASSERT_TRUE(sim.WaitSeated());
  const auto ids = SeatIds(sim);
  TableSim::Player* host = sim.Host();
  ASSERT_EQ(host->seat, ids[0]);
  TableSim::Player* away = nullptr;
  double awayAt = -1, resultAt = -1;
  int awayStakes = 0, awayPayouts = 0;
  std::vector<double> awayPacks;
  sim.onSent = [&](TableSim::Player& from, const platform::net::RemoteCall& call) {
    if (&from == host && call.name == "DisplaySideShowCard" && resultAt < 0)
      resultAt = sim.Time();
    if (&from != away || awayAt < 0)
      return;
    if (call.name == "AutoFold")
      awayPacks.push_back(sim.Time() - awayAt);
    if (!TableSim::Net(*from.device).LinkAway())
      return;
    awayStakes += call.name == "Raise";
    awayPayouts += call.name == "UpdatedWinnerPrice";
  };

  EXPECT_EQ(Act(sim, paths::kPack), ids[1]);
  int32_t winner = 0;
  switch (c.who) {
    case Away::Winner:
      EXPECT_EQ(Act(sim, paths::kCall), ids[2]);
      away = PlayerOfSeat(sim, ids[2]);
      awayAt = sim.Time();
      sim.HoldAway(*away, c.seconds, c.comesBack);
      EXPECT_EQ(Act(sim, paths::kPack), ids[0]);  // the last seat standing is away
      winner = ids[2];
      break;
    case Away::Host:
      EXPECT_EQ(Act(sim, paths::kCall), ids[2]);
      EXPECT_EQ(Act(sim, paths::kPack), ids[0]);
      ASSERT_TRUE(sim.RunUntil([&] { return resultAt >= 0; }, 10));
      away = host;
      awayAt = sim.Time();
      sim.HoldAway(*away, c.seconds, c.comesBack);
      winner = ids[2];
      break;
    case Away::TurnHolder: {
      TableSim::Player* holder = WaitTurn(sim);
      ASSERT_TRUE(holder);
      ASSERT_EQ(holder->seat, ids[2]);
      away = holder;
      awayAt = sim.Time();
      sim.HoldAway(*away, c.seconds, c.comesBack);
      // A press while the link is down: the stake would leave the balance and might never
      // reach the pot.
      TableSim::Press(*away->device, paths::kCall);
      winner = ids[0];  // packed by its timer, or gone: the host is the last seat standing
      break;
    }
  }
  ASSERT_TRUE(sim.RunDeals(1, 40)) << Where(sim);
  // A copy: the table goes on below, and the next deals' records may move this one.
  const DealRecord d = sim.Deals()[0];
  EXPECT_EQ(d.winner, winner);
  EXPECT_EQ(d.results, 1);
  EXPECT_EQ(d.payouts, 1) << "paid by the host in charge, and only by it";
  EXPECT_EQ(awayPayouts, 0) << "a host away past the grace pays nothing, even on its own device";
  EXPECT_EQ(awayStakes, 0) << "no stake while the link is down";
  const int64_t cut = ExpectedCut(d.pot);
  ExpectClean(sim, 0);
  sim.Run(table::TableRules::kShowStakeTimeout + 20);  // every confirmation or filing is in
  ExpectClean(sim, 0);

  if (c.who == Away::TurnHolder) {
    // Its own device packs it when its ring is full, as a player who did not press.
    ASSERT_EQ(awayPacks.size(), 1u);
    EXPECT_NEAR(awayPacks[0], 10.0, 0.2);
  }
  const bool winnerGone = c.who == Away::Winner && !c.comesBack;
  EXPECT_EQ(sim.Backend().UnpaidTotal(), winnerGone ? d.pot - cut : 0);
  TableSim::Player* paid = nullptr;
  for (const auto& p : sim.Players())
    if (p->seat == winner)
      paid = p.get();
  ASSERT_TRUE(paid);
  EXPECT_EQ(paid->device != nullptr, !winnerGone);
  if (paid->device) {
    // The winner took the pot once, and its balance report reached the backend (on its return,
    // for a winner that was away).
    const auto& wins = sim.Backend().Wins();
    ASSERT_FALSE(wins.empty());
    EXPECT_EQ(wins[0].phone, paid->phone);
    EXPECT_EQ(wins[0].amount, d.pot - cut);
    const auto* seat = TableSim::OwnSeat(*paid->device);
    ASSERT_TRUE(seat);
    EXPECT_EQ(sim.Backend().Balance(paid->phone), seat->myChips);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AwaySeat,
    ::testing::Values(Case{"WinnerBackAfter12s", Away::Winner, 12, true},
                      Case{"WinnerNeverBack", Away::Winner, 0, false},
                      Case{"HostBackPastTheGrace", Away::Host, 8, true},
                      Case{"HostBackWithinTheGrace", Away::Host, 2.5, true},
                      Case{"TurnHolderBackAfter12s", Away::TurnHolder, 12, true},
                      Case{"TurnHolderNeverBack", Away::TurnHolder, 0, false}),
    [](const ::testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sim::testing
