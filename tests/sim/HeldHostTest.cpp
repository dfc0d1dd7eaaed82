#include "tests/sim/TableFixture.h"

#include "platform/net/NetworkService.h"
#include "table/TableRules.h"

namespace sim::testing {
namespace {

// A host whose traffic is held rather than its socket closed: its phone knows its link is
// down, but the room hears nothing of it until it is back, so nobody takes the host's role
// over. The payout then comes only when the host returns, long after the other phones would
// have finished the deal. It must still land on every phone, and the books must balance.
// Three players; the host (lowest seat) is held from the moment the deal's result is out.
struct HeldCase {
  const char* name;
  bool hostWins;  // the host is the last seat standing (it pays itself) or has packed
  double seconds;
};

class HeldHost : public SeatedThree<::testing::TestWithParam<HeldCase>> {};

TEST_P(HeldHost, PaysOnItsReturnAndEveryPhoneAgrees) {
  const HeldCase c = GetParam();
  double resultAt = -1;
  int heldPayouts = 0;
  WatchResult(sim, host, resultAt,
              [&](TableSim::Player& from, const platform::net::RemoteCall& call) {
                if (&from == host && call.name == "UpdatedWinnerPrice" &&
                    TableSim::Net(*from.device).LinkAway())
                  ++heldPayouts;
              });

  EXPECT_EQ(Act(sim, paths::kPack), ids[1]);
  int32_t winner = 0;
  if (c.hostWins) {
    EXPECT_EQ(Act(sim, paths::kPack), ids[2]);
    winner = ids[0];
  } else {
    EXPECT_EQ(Act(sim, paths::kCall), ids[2]);
    EXPECT_EQ(Act(sim, paths::kPack), ids[0]);
    winner = ids[2];
  }
  ASSERT_TRUE(sim.RunUntil([&] { return resultAt >= 0; }, 10));
  sim.HoldAway(*host, c.seconds, true, /*roomSees=*/false);
  ASSERT_TRUE(sim.RunDeals(1, c.seconds + 40)) << Where(sim);
  const DealRecord d = sim.Deals()[0];
  EXPECT_EQ(d.winner, winner);
  EXPECT_EQ(d.results, 1);
  EXPECT_EQ(d.payouts, 1) << "paid once, by the host on its return";
  EXPECT_EQ(heldPayouts, 0) << "nothing is paid into a link that is down";
  // The next deal is under way by now: it is played out (its seats pack on their timers).
  ExpectClean(sim);

  TableSim::Player* paid = ExpectWinReported(sim, d, winner);
  ASSERT_TRUE(paid);
  const auto* own = TableSim::OwnSeat(*paid->device);
  ASSERT_TRUE(own);
  EXPECT_EQ(sim.Backend().Balance(paid->phone), own->myChips);
  // Every phone holds the winner's count the winner's own phone holds.
  for (TableSim::Player* p : sim.Present())
    for (auto* seat : scenes::Seats(*p->device)) {
      if (seat->SeatId() == winner) {
        EXPECT_EQ(seat->myChips, own->myChips) << p->name << "'s copy of the winner's chips";
      }
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, HeldHost,
                         ::testing::Values(HeldCase{"LoserHeld14s", false, 14},
                                           HeldCase{"WinnerHeld10s", true, 10}),
                         [](const ::testing::TestParamInfo<HeldCase>& info) {
                           return std::string(info.param.name);
                         });

// The room passes the role of a host whose socket closed to the next seat, whose own traffic is
// held at that moment: the room takes it for present. That phone learns it is host only on
// its return, after the time it would have waited for the old host's payout; it must still
// have the pot to pay from. Three players; the second packs, the third wins when the host packs.
using HeldHandover = SeatedThree<>;

TEST_F(HeldHandover, HostPassedToAPhoneWhoseTrafficIsHeldPaysOnItsReturn) {
  TableSim::Player* next = PlayerOfSeat(sim, ids[1]);
  ASSERT_TRUE(next);
  double resultAt = -1;
  WatchResult(sim, host, resultAt);
  EXPECT_EQ(Act(sim, paths::kPack), ids[1]);
  EXPECT_EQ(Act(sim, paths::kCall), ids[2]);
  EXPECT_EQ(Act(sim, paths::kPack), ids[0]);
  ASSERT_TRUE(sim.RunUntil([&] { return resultAt >= 0; }, 10));
  // The host goes before its payout, and the room hands its role on after the grace.
  sim.HoldAway(*host, 8);
  sim.Run(0.5);
  sim.HoldAway(*next, 12, true, /*roomSees=*/false);
  ASSERT_TRUE(sim.RunDeals(1, 60)) << Where(sim);
  const DealRecord d = sim.Deals()[0];
  EXPECT_EQ(d.winner, ids[2]);
  EXPECT_EQ(d.results, 1);
  EXPECT_EQ(d.payouts, 1);
  ExpectClean(sim);
  ExpectWinReported(sim, d, ids[2]);
}

}  // namespace
}  // namespace sim::testing
