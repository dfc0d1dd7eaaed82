#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Device.h"
#include "scenes/GameScene.h"
#include "scenes/GameScenePaths.h"
#include "sim/TableSim.h"
#include "table/CardTurnManager.h"
#include "table/PlayerController.h"

namespace sim::testing {

namespace paths = scenes::GamePaths;
using sim::DealRecord;
using sim::SimOptions;
using sim::TableSim;

// Players seated, nobody playing until the test presses a button.
inline SimOptions Scripted(int seats, int32_t stake = 10) {
  SimOptions o;
  o.seats = seats;
  o.stake = stake;
  o.bots = false;
  return o;
}

// The player whose device shows the call controls, or null.
inline TableSim::Player* OnTurn(TableSim& sim) {
  for (TableSim::Player* p : sim.Present()) {
    table::PlayerController* seat = p->leaving ? nullptr : TableSim::OwnSeat(*p->device);
    if (!seat || !seat->isTurn)
      continue;  // not seated yet, not on turn, or on its way out
    if (auto* controls = p->device->Find(paths::kCallControls);
        controls && controls->activeInHierarchy())
      return p;
  }
  return nullptr;
}

inline TableSim::Player* WaitTurn(TableSim& sim, double maxSeconds = 15) {
  TableSim::Player* p = nullptr;
  sim.RunUntil([&] { return (p = OnTurn(sim)) != nullptr; }, maxSeconds);
  return p;
}

// Presses `path` on the device on turn and runs until that device's controls have gone.
inline int32_t Act(TableSim& sim, const char* path) {
  TableSim::Player* p = WaitTurn(sim);
  if (!p) {
    ADD_FAILURE() << "nobody is on turn";
    return 0;
  }
  const int32_t seat = p->seat;
  EXPECT_TRUE(TableSim::Press(*p->device, path)) << path << " on seat " << seat;
  sim.RunUntil([&] { return OnTurn(sim) != p; }, 5);
  return seat;
}

inline std::vector<int32_t> SeatIds(TableSim& sim) {
  std::vector<int32_t> ids;
  for (TableSim::Player* p : sim.Present())
    ids.push_back(p->seat);
  std::sort(ids.begin(), ids.end());
  return ids;
}

inline TableSim::Player* PlayerOfSeat(TableSim& sim, int32_t seat) {
  for (TableSim::Player* p : sim.Present())
    if (p->seat == seat)
      return p;
  return nullptr;
}

// Every fault the harness wrote down, one per line.
inline std::string Faults(const TableSim& sim) {
  std::string out;
  for (const DealRecord& d : sim.Deals()) {
    for (const auto& f : d.divergences)
      out += "deal " + std::to_string(d.number) + ": " + f + "\n";
    if (d.stalled)
      out += "deal " + std::to_string(d.number) + " stalled: " + d.stall + "\n";
    if (!d.conservation.empty())
      out += "deal " + std::to_string(d.number) + ": " + d.conservation + "\n";
  }
  return out;
}

// Where the deal under way stands, for failure messages.
inline std::string Where(const TableSim& sim) {
  const auto& c = sim.Current();
  if (!c)
    return "no deal under way at " + std::to_string(sim.Time()) + " s; " +
           std::to_string(sim.Deals().size()) + " closed";
  return "deal " + std::to_string(c->number) + " dealt at " + std::to_string(c->startTime) +
         " s, now " + std::to_string(sim.Time()) + " s: " + std::to_string(c->turns) +
         " turns, results " + std::to_string(c->results) + ", payouts " +
         std::to_string(c->payouts) + ", pot " + std::to_string(c->pot);
}

// `settle`: how long the deal under way may take to end; scripted tables, where nobody plays
// on, give 0.
inline void ExpectClean(TableSim& sim, double settle = 30) {
  sim.Finish(settle);
  EXPECT_EQ(sim.Totals().divergences, 0) << Faults(sim);
  EXPECT_EQ(sim.Totals().stalls, 0) << Faults(sim);
  EXPECT_TRUE(sim.Totals().conserved) << Faults(sim);
}

// A scripted table of three with every phone seated: the seat ids in order, the host holding
// the first. `Base` is ::testing::TestWithParam<Case> for a table of cases.
template <class Base = ::testing::Test>
class SeatedThree : public Base {
 protected:
  void SetUp() override {
    ASSERT_TRUE(sim.WaitSeated());
    ids = SeatIds(sim);
    host = sim.Host();
    ASSERT_TRUE(host);
    ASSERT_EQ(host->seat, ids[0]);
  }

  TableSim sim{Scripted(3)};
  std::vector<int32_t> ids;
  TableSim::Player* host = nullptr;
};

// The deal's result, as the phones hear it: the moment `from` (any phone when null) first sends
// it lands in `at`, which reads -1 until then. `also` sees every call as well, for a test that
// watches more.
inline void WatchResult(
    TableSim& sim, const TableSim::Player* from, double& at,
    std::function<void(TableSim::Player&, const platform::net::RemoteCall&)> also = {}) {
  at = -1;
  sim.onSent = [&sim, from, &at, also = std::move(also)](TableSim::Player& sender,
                                                         const platform::net::RemoteCall& call) {
    if ((!from || &sender == from) && call.name == "DisplaySideShowCard" && at < 0)
      at = sim.Time();
    if (also)
      also(sender, call);
  };
}

// The seat `winner` of deal `d` was reported to the backend as the first win, for the pot less
// the house cut, and nothing is left unpaid. The winner's player, or null.
inline TableSim::Player* ExpectWinReported(TableSim& sim, const DealRecord& d, int32_t winner) {
  EXPECT_EQ(sim.Backend().UnpaidTotal(), 0);
  TableSim::Player* paid = PlayerOfSeat(sim, winner);
  const auto& wins = sim.Backend().Wins();
  if (!paid || wins.empty()) {
    ADD_FAILURE() << "seat " << winner << (paid ? " has no win reported" : " has left");
    return paid;
  }
  EXPECT_EQ(wins[0].phone, paid->phone);
  EXPECT_EQ(wins[0].amount, d.pot - ExpectedCut(d.pot));
  return paid;
}

}  // namespace sim::testing
