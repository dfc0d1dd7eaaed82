#include "tests/sim/TableFixture.h"

#include "platform/net/NetworkService.h"

namespace sim::testing {
namespace {

// A stake pressed a moment before the phone's link drops leaves the phone at once but reaches
// the room only when the phone is back: by then the deal's result is out, and (after a long
// drop) the next deal may be due. The stake must land in the deal it was made for on every
// phone, or on none, and the books must balance either way. Two players: the second (first on
// turn) asks for a show, and its link drops just as it sends the show stake.
struct LateCase {
  const char* name;
  double seconds;  // how long the stake is held
};

class LateStake : public ::testing::TestWithParam<LateCase> {};

TEST_P(LateStake, CountsInItsOwnDealOnEveryPhone) {
  const LateCase c = GetParam();
  TableSim sim(Scripted(2));
  ASSERT_TRUE(sim.WaitSeated());
  const auto ids = SeatIds(sim);
  TableSim::Player* requester = PlayerOfSeat(sim, ids[1]);
  ASSERT_TRUE(requester);
  ASSERT_NE(requester, sim.Host());
  bool held = false;
  double resultAt = -1;
  sim.onSent = [&](TableSim::Player& from, const platform::net::RemoteCall& call) {
    if (call.name == "DisplaySideShowCard" && resultAt < 0)
      resultAt = sim.Time();
    if (&from != requester || held || call.name != "Raise")
      return;
    auto* own = TableSim::OwnSeat(*from.device);
    if (own && own->bettingState == table::BettingState::Show) {
      // The show stake is on its way out as the link goes: it waits on the phone's side.
      held = true;
      sim.HoldAway(from, c.seconds);
    }
  };

  EXPECT_EQ(Act(sim, paths::kShow), ids[1]);
  ASSERT_TRUE(sim.RunUntil([&] { return held; }, 10)) << Where(sim);
  ASSERT_TRUE(sim.RunUntil([&] { return resultAt >= 0; }, 5)) << "the result comes out meanwhile";
  ASSERT_TRUE(sim.Hub().IsAway(requester->link)) << "the stake is still held";
  ASSERT_TRUE(sim.RunDeals(1, c.seconds + 30)) << Where(sim);
  const DealRecord d = sim.Deals()[0];
  EXPECT_EQ(d.end, "show");
  EXPECT_EQ(d.results, 1);
  EXPECT_EQ(d.payouts, 1);
  EXPECT_EQ(d.paid + d.cut, d.pot) << "the show stake is paid out with the pot it was made for";
  // The deal after it: every phone counts its pot alike, the late stake in none of them.
  ASSERT_TRUE(sim.RunUntil([&] { return sim.Current().has_value(); }, 10)) << Where(sim);
  sim.Run(2.0);  // the entry stakes are in on every phone
  for (TableSim::Player* p : sim.Present()) {
    auto* manager = TableSim::Table(*p->device);
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->totalChips, sim.Current()->pot) << p->name << "'s pot of the next deal";
  }
  // It is played out; every deal's pot, chips and books agree on every phone.
  Act(sim, paths::kPack);
  ASSERT_TRUE(sim.RunDeals(1, 30)) << Where(sim);
  ExpectClean(sim, 0);
}

INSTANTIATE_TEST_SUITE_P(Cases, LateStake,
                         ::testing::Values(LateCase{"PastTheResult", 6},
                                           LateCase{"PastTheNextStart", 13}),
                         [](const ::testing::TestParamInfo<LateCase>& info) {
                           return std::string(info.param.name);
                         });

}  // namespace
}  // namespace sim::testing

namespace sim::testing {
namespace {

// The same for an entry stake: the phone drops its link as it pays its way into a deal, and the
// deal ends (every other seat packs) before its turn comes. Three players: in the second deal
// the third seat is last in turn and the one held.
TEST(LateEntryStake, CountsInTheDealItPaidInto) {
  TableSim sim(Scripted(3));
  ASSERT_TRUE(sim.WaitSeated());
  const auto ids = SeatIds(sim);
  TableSim::Player* late = PlayerOfSeat(sim, ids[2]);
  ASSERT_TRUE(late);
  bool held = false;
  sim.onSent = [&](TableSim::Player& from, const platform::net::RemoteCall& call) {
    if (&from == late && !held && call.name == "Raise" && sim.Deals().size() == 1) {
      held = true;
      sim.HoldAway(from, 10);
    }
  };
  EXPECT_EQ(Act(sim, paths::kPack), ids[1]);
  EXPECT_EQ(Act(sim, paths::kPack), ids[2]);
  ASSERT_TRUE(sim.RunDeals(1, 30)) << Where(sim);
  ASSERT_TRUE(sim.RunUntil([&] { return held; }, 10)) << Where(sim);
  EXPECT_EQ(Act(sim, paths::kPack), ids[0]);
  EXPECT_EQ(Act(sim, paths::kPack), ids[1]);
  ASSERT_TRUE(sim.Hub().IsAway(late->link)) << "the deal ended while the entry stake was held";
  ASSERT_TRUE(sim.RunDeals(1, 40)) << Where(sim);
  const DealRecord d = sim.Deals()[1];
  EXPECT_EQ(d.winner, ids[2]);
  EXPECT_EQ(d.payouts, 1);
  EXPECT_EQ(d.paid + d.cut, d.pot) << "the held entry stake is paid out with its deal's pot";
  ExpectClean(sim);
}

}  // namespace
}  // namespace sim::testing

namespace sim::testing {
namespace {

// A phone that sits down during a deal sees its stakes without a seat in it. When every seat
// dealt in goes before the deal has a result, the table falls back to waiting and that pot is
// abandoned: what the watcher saw of it must not show up in the next deal's pot there.
TEST(WatchedStake, AnAbandonedDealLeavesNothingInTheNextPot) {
  TableSim sim(Scripted(2));
  ASSERT_TRUE(sim.WaitSeated());
  TableSim::Player* first = &sim.At(0);
  TableSim::Player* second = &sim.At(1);
  ASSERT_TRUE(sim.RunUntil([&] { return sim.Current().has_value(); }, 10)) << Where(sim);
  TableSim::Player& watcher = sim.AddPlayer();
  ASSERT_TRUE(sim.WaitSeated()) << Where(sim);
  Act(sim, paths::kCall);
  Act(sim, paths::kCall);
  auto* seen = TableSim::Table(*watcher.device);
  ASSERT_TRUE(seen);
  ASSERT_GT(seen->WatchedStakes() + seen->HeldStakes(), 0) << "the watcher saw stakes of the deal";
  ASSERT_EQ(sim.Deals().size(), 0u);
  sim.SwitchOff(*first);
  sim.SwitchOff(*second);
  sim.Run(3.0);  // the watcher is alone: the table falls back to waiting
  // The next deal: the watcher and a newcomer; both count its pot alike.
  sim.AddPlayer();
  ASSERT_TRUE(sim.WaitSeated()) << Where(sim);
  ASSERT_TRUE(sim.RunUntil([&] { return sim.Deals().size() == 1 && sim.Current(); }, 20))
      << Where(sim);
  EXPECT_EQ(sim.Deals()[0].results, 0) << "the first deal ended without a result";
  sim.Run(2.0);  // the entry stakes are in on every phone
  for (TableSim::Player* p : sim.Present()) {
    auto* manager = TableSim::Table(*p->device);
    ASSERT_TRUE(manager);
    EXPECT_EQ(manager->totalChips, sim.Current()->pot) << p->name << "'s pot of the next deal";
    EXPECT_EQ(manager->WatchedStakes(), 0) << p->name;
  }
  Act(sim, paths::kPack);
  ASSERT_TRUE(sim.RunDeals(1, 30)) << Where(sim);
  ExpectClean(sim, 0);
}

}  // namespace
}  // namespace sim::testing
