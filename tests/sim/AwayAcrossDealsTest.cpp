#include "tests/sim/TableFixture.h"

#include "platform/net/NetworkService.h"

namespace sim::testing {
namespace {

// A phone back from a drop takes everything it missed in one go: the end of one deal and the
// start of the next arrive in the same frame. Whatever the end of the old deal leaves for later
// on that phone must not act on the new one. Three players: the host (lowest seat), then the
// two others in seat order; the second packs, the third asks the host for a show, and one
// phone is away from a moment of that deal until well into the next.
enum class From {
  ShowAsked,  // the show is pressed while it is away
  ResultOut,  // the show's result is out
};

struct AcrossCase {
  const char* name;
  int awaySeat;  // index into the sorted seat ids
  From from;
  double seconds;
};

class AwayAcrossDeals : public SeatedThree<::testing::TestWithParam<AcrossCase>> {};

TEST_P(AwayAcrossDeals, NextDealPlaysOnEveryPhone) {
  const AcrossCase c = GetParam();
  TableSim::Player* away = PlayerOfSeat(sim, ids[c.awaySeat]);
  ASSERT_TRUE(away);
  double resultAt = -1;
  WatchResult(sim, nullptr, resultAt);

  EXPECT_EQ(Act(sim, paths::kPack), ids[1]);
  if (c.from == From::ShowAsked)
    sim.HoldAway(*away, c.seconds);
  EXPECT_EQ(Act(sim, paths::kShow), ids[2]);
  if (c.from == From::ResultOut) {
    ASSERT_TRUE(sim.RunUntil([&] { return resultAt >= 0; }, 10));
    sim.HoldAway(*away, c.seconds);
  }
  ASSERT_TRUE(sim.RunDeals(1, 30)) << Where(sim);
  // The next deal is dealt while the phone is still away; it comes back during it.
  ASSERT_TRUE(sim.RunUntil([&] { return !sim.Hub().IsAway(away->link); }, c.seconds + 1));
  sim.Run(1.0);
  ASSERT_TRUE(sim.Current()) << "the next deal is under way";
  auto* manager = TableSim::Table(*away->device);
  ASSERT_TRUE(manager);
  EXPECT_FALSE(manager->isAllShowDown) << "the old deal's show has reached the new deal";
  for (auto* seat : scenes::Seats(*away->device))
    EXPECT_NE(seat->bettingState, table::BettingState::Show) << "seat " << seat->SeatId();

  // Every seat packs in turn, the returned phone's included: the deal ends with one standing.
  Act(sim, paths::kPack);
  Act(sim, paths::kPack);
  ASSERT_TRUE(sim.RunDeals(1, 30)) << Where(sim);
  const DealRecord d = sim.Deals()[1];
  EXPECT_EQ(d.results, 1);
  EXPECT_EQ(d.payouts, 1);
  EXPECT_EQ(d.end, "last-standing");
  ExpectClean(sim, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AwayAcrossDeals,
    ::testing::Values(AcrossCase{"BystanderFromTheShow", 1, From::ShowAsked, 12},
                      AcrossCase{"BystanderFromTheResult", 1, From::ResultOut, 10},
                      AcrossCase{"AskedHostFromTheResult", 0, From::ResultOut, 10},
                      AcrossCase{"RequesterFromTheResult", 2, From::ResultOut, 10}),
    [](const ::testing::TestParamInfo<AcrossCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace sim::testing

namespace sim::testing {
namespace {

// A show's answer comes late (the asked phone was away when it was asked) and reaches every
// phone in time but the host's, which was away itself when the request's time ran out there:
// the answer is in what the host catches up on, and the host settles the show as the others
// expect. Four players; the host and the second pack, the third asks the fourth for a show.
TEST(AwayShowAnswer, HostAwayWhenTheRequestRunsOutSettlesTheAnswerItCatchesUp) {
  TableSim sim(Scripted(4));
  ASSERT_TRUE(sim.WaitSeated());
  const auto ids = SeatIds(sim);
  TableSim::Player* host = sim.Host();
  ASSERT_EQ(host->seat, ids[0]);
  double askedAt = -1;
  sim.onSent = [&](TableSim::Player&, const platform::net::RemoteCall& call) {
    if (call.name == "UpdatedRequestShow" && askedAt < 0)
      askedAt = sim.Time();
  };
  EXPECT_EQ(Act(sim, paths::kPack), ids[1]);
  EXPECT_EQ(Act(sim, paths::kCall), ids[2]);
  EXPECT_EQ(Act(sim, paths::kCall), ids[3]);
  EXPECT_EQ(Act(sim, paths::kPack), ids[0]);
  TableSim::Player* requester = WaitTurn(sim);
  ASSERT_TRUE(requester);
  ASSERT_EQ(requester->seat, ids[2]);
  TableSim::Player* asked = PlayerOfSeat(sim, ids[3]);
  // The asked phone answers only when it is back, 4 s on: within the request's 5 s.
  sim.HoldAway(*asked, 4.0);
  ASSERT_TRUE(TableSim::Press(*requester->device, paths::kShow));
  ASSERT_TRUE(sim.RunUntil([&] { return askedAt >= 0; }, 1));
  // The host goes away before the answer and is back after the request's time, within the
  // room's grace, so it stays the host.
  sim.RunUntil([&] { return sim.Time() >= askedAt + 3.0; }, 4);
  sim.HoldAway(*host, 2.6);
  ASSERT_TRUE(sim.RunDeals(1, 30)) << Where(sim);
  const DealRecord d = sim.Deals()[0];
  EXPECT_EQ(d.end, "show");
  EXPECT_EQ(d.showRequester, ids[2]);
  EXPECT_EQ(d.showAsked, ids[3]);
  EXPECT_EQ(d.results, 1);
  EXPECT_EQ(d.payouts, 1);
  ExpectClean(sim, 0);
}

}  // namespace
}  // namespace sim::testing
