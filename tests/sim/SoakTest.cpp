#include <gtest/gtest.h>

#include <string>

#include "sim/TableSim.h"

namespace {

using sim::DealRecord;
using sim::SimOptions;
using sim::TableSim;

// Many deals at a full table while players come and go (the host among them) and every message
// is delayed by up to 50 ms: every deal must be agreed on, end in bounded time and be paid once,
// and not one chip may appear or vanish.
TEST(TableSoak, FullTableWithDeparturesArrivalsAndJitterKeepsTheBooks) {
  SimOptions options;
  options.seats = 6;
  options.seed = 2026;
  options.jitter = 0.050;
  options.departRate = THREECARD_SOAK_DEPART_RATE;
  TableSim sim(options);
  std::string firstFaults;
  int shows = 0, lastStanding = 0, sideShows = 0, unpaid = 0;
  sim.onDeal = [&](const DealRecord& d) {
    shows += d.end == "show";
    lastStanding += d.end == "last-standing";
    sideShows += d.sideShows;
    unpaid += d.unpaid > 0;
    if (firstFaults.size() < 2000) {
      for (const auto& f : d.divergences)
        firstFaults += "deal " + std::to_string(d.number) + ": " + f + "\n";
      if (d.stalled)
        firstFaults += "deal " + std::to_string(d.number) + " stalled: " + d.stall + "\n";
      if (!d.conservation.empty())
        firstFaults += "deal " + std::to_string(d.number) + ": " + d.conservation + "\n";
    }
  };
  constexpr int kDeals = THREECARD_SOAK_DEALS;
  ASSERT_TRUE(sim.RunDeals(kDeals, kDeals * 120.0)) << firstFaults;
  sim.Finish();

  const auto& t = sim.Totals();
  EXPECT_EQ(t.divergences, 0) << firstFaults;
  EXPECT_EQ(t.refused, 0);
  EXPECT_EQ(t.stalls, 0) << firstFaults;
  EXPECT_TRUE(t.conserved) << firstFaults;
  // Every chip is somewhere: a balance, a cut, a pot filed as unpaid, the pot of a deal that
  // everyone dealt in left, or the deal under way.
  const int64_t inPlay = sim.Current() ? sim.Current()->pot : 0;
  EXPECT_EQ(t.initial,
            t.balances + static_cast<int64_t>(t.cuts) + t.unpaidReported + t.abandoned + inPlay);
  EXPECT_EQ(t.lost, 0);
  // The run went where it was meant to: players left and came, hosts among them, and deals
  // ended both ways.
  EXPECT_GT(t.departures, 0);
  EXPECT_GT(t.hostDepartures, 0);
  EXPECT_GT(t.arrivals, 0);
  EXPECT_GT(shows, 0);
  EXPECT_GT(lastStanding, 0);
  EXPECT_GT(sideShows, 0);
  (void)unpaid;
}

// More churn over slower links, where hosts often press exit in the middle of settling a deal
// and newcomers sit down while a payout is still on its way. Each case is a run of `threecard
// sim --seats 6 --deals 400 --latency-ms L --jitter-ms J --depart-rate R --seed N` that once
// went wrong:
// - 30/50/0.06, seed 4, deal 137: the house cut reported by the leaving host and again by the
//   new host;
// - seed 5, deal 193: the cut reported for a pot nobody was paid;
// - seed 24, deal 44: the result shown by the leaving host and again by the new host;
// - 80/80/0.1, seed 10, deal 22: a newcomer's published count made the devices take the
//   winner's count from the room again, undoing the payout they had just seen;
// - 10/20/0.2, seed 13, deal 95: a newcomer that some devices counted in the deal and the host
//   did not left those devices without hands, and a show was decided on empty hands.
// Small tables, `--seats 3` or `4 --latency-ms 30 --jitter-ms 50 --depart-rate 0.1`:
// - 3 seats, seed 10, deal 68: the table fell to one seat during a restart and a newcomer sat
//   down; the waiting room's own start cut the restart short before its payout;
// - 3 seats, seeds 1, 3, 12: likewise a second start opened a deal before the last one ended;
// - 4 seats, seeds 2, 9, 15, 20: the host left while settling and a newcomer that had no part in
//   the deal took over; "GameStarted" stayed true and nobody started again.
TEST(TableSoak, HighChurnOverSlowLinksKeepsTheBooks) {
  struct Case {
    int seats;
    uint64_t seed;
    double latency, jitter, departRate;
  };
  for (const Case c : {Case{6, 4, 0.030, 0.050, 0.06}, Case{6, 5, 0.030, 0.050, 0.06},
                       Case{6, 24, 0.030, 0.050, 0.06}, Case{6, 10, 0.080, 0.080, 0.1},
                       Case{6, 13, 0.010, 0.020, 0.2}, Case{3, 10, 0.030, 0.050, 0.1},
                       Case{3, 1, 0.030, 0.050, 0.1}, Case{3, 3, 0.030, 0.050, 0.1},
                       Case{3, 12, 0.030, 0.050, 0.1}, Case{4, 2, 0.030, 0.050, 0.1},
                       Case{4, 9, 0.030, 0.050, 0.1}, Case{4, 15, 0.030, 0.050, 0.1},
                       Case{4, 20, 0.030, 0.050, 0.1}}) {
    SCOPED_TRACE(std::to_string(c.seats) + " seats, seed " + std::to_string(c.seed) + ", latency " +
                 std::to_string(c.latency));
    SimOptions options;
    options.seats = c.seats;
    options.seed = c.seed;
    options.latency = c.latency;
    options.jitter = c.jitter;
    options.departRate = c.departRate;
    TableSim sim(options);
    std::string faults;
    sim.onDeal = [&](const DealRecord& d) {
      for (const auto& f : d.divergences)
        faults += "deal " + std::to_string(d.number) + ": " + f + "\n";
    };
    constexpr int kDeals = THREECARD_SOAK_CHURN_DEALS;
    ASSERT_TRUE(sim.RunDeals(kDeals, kDeals * 120.0));
    sim.Finish();
    EXPECT_EQ(sim.Totals().divergences, 0) << faults;
    EXPECT_EQ(sim.Totals().stalls, 0);
    EXPECT_TRUE(sim.Totals().conserved) << faults;
  }
}

}  // namespace
