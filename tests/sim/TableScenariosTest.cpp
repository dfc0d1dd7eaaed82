#include <map>
#include <set>

#include "bots/TableBot.h"
#include "table/TableRules.h"
#include "table/WaitingRoom.h"
#include "tests/sim/TableFixture.h"

namespace sim::testing {
namespace {

// A fresh table of three: the first turn goes to the seat after the host's, then round the
// table in seat order, back to the host and on.
TEST(TableTurns, GoRoundFromTheSeatAfterTheHost) {
  TableSim sim(Scripted(3));
  ASSERT_TRUE(sim.WaitSeated());
  const auto ids = SeatIds(sim);  // the host created the room, so its seat is the lowest
  ASSERT_EQ(sim.Host()->seat, ids[0]);
  std::vector<int32_t> order;
  for (int i = 0; i < 4; ++i)
    order.push_back(Act(sim, paths::kCall));
  EXPECT_EQ(order, (std::vector<int32_t>{ids[1], ids[2], ids[0], ids[1]}));
  ASSERT_TRUE(sim.Current());
  EXPECT_EQ(
      std::vector<int32_t>(sim.Current()->turnOrder.begin(), sim.Current()->turnOrder.begin() + 4),
      order);
}

// A seat that packs is never offered the turn again in that deal; the search skips it.
TEST(TableTurns, APackedSeatIsSkipped) {
  TableSim sim(Scripted(3));
  ASSERT_TRUE(sim.WaitSeated());
  const auto ids = SeatIds(sim);
  EXPECT_EQ(Act(sim, paths::kPack), ids[1]);
  EXPECT_EQ(Act(sim, paths::kCall), ids[2]);
  EXPECT_EQ(Act(sim, paths::kCall), ids[0]);
  EXPECT_EQ(Act(sim, paths::kCall), ids[2]);
  // The last two end it: the host packs and the deal is settled for the seat left.
  EXPECT_EQ(Act(sim, paths::kPack), ids[0]);
  ASSERT_TRUE(sim.RunDeals(1, 20));
  EXPECT_EQ(sim.Deals()[0].winner, ids[2]);
  EXPECT_EQ(sim.Deals()[0].end, "last-standing");
  ExpectClean(sim, 0);
}

// Looking at the cards out of turn must not move the turn.
TEST(TableTurns, SeeingOutOfTurnDoesNotSkipAnybody) {
  TableSim sim(Scripted(4));
  ASSERT_TRUE(sim.WaitSeated());
  const auto ids = SeatIds(sim);
  ASSERT_TRUE(WaitTurn(sim));
  // Everybody but the turn holder sees first.
  for (TableSim::Player* p : sim.Present()) {
    if (p != OnTurn(sim)) {
      EXPECT_TRUE(TableSim::Press(*p->device, paths::kSeatSee, true));
    }
  }
  sim.Run(0.5);
  std::vector<int32_t> order;
  for (int i = 0; i < 5; ++i)
    order.push_back(Act(sim, paths::kCall));
  EXPECT_EQ(order, (std::vector<int32_t>{ids[1], ids[2], ids[3], ids[0], ids[1]}));
}

struct StakeCase {
  int32_t stake;
  int32_t blindCall;  // what the first turn's call costs
  int32_t seenCall;   // what a call costs once seen
  int32_t blindShow;  // what a show asked for blind costs
};

// Entry stake 2 × S; a call S blind and 2 × S seen, never under 10; a blind show S.
TEST(TableStakes, FollowTheTableStake) {
  for (const StakeCase c : {StakeCase{5, 10, 10, 5}, StakeCase{100, 100, 200, 100}}) {
    SCOPED_TRACE("S = " + std::to_string(c.stake));
    TableSim sim(Scripted(2, c.stake));
    ASSERT_TRUE(sim.WaitSeated());
    const int32_t first = Act(sim, paths::kCall);  // blind
    TableSim::Player* second = WaitTurn(sim);
    ASSERT_TRUE(second);
    ASSERT_TRUE(TableSim::Press(*second->device, paths::kSeatSee, true));
    sim.Run(0.3);
    Act(sim, paths::kCall);                    // seen
    EXPECT_EQ(Act(sim, paths::kShow), first);  // blind show
    ASSERT_TRUE(sim.RunDeals(1, 30));
    const DealRecord& d = sim.Deals()[0];
    std::vector<int32_t> amounts;
    for (const auto& s : d.stakeLog)
      amounts.push_back(s.amount);
    const int32_t entry = 2 * c.stake;
    EXPECT_EQ(amounts, (std::vector<int32_t>{entry, entry, c.blindCall, c.seenCall, c.blindShow}));
    EXPECT_EQ(d.end, "show");
    EXPECT_EQ(d.showRequester, first);
    ExpectClean(sim, 0);
  }
}

// A player whose chips do not cover the entry stake leaves at the start without paying; one
// whose chips do not cover the stake when the turn starts packs at once.
TEST(TableStakes, ChipsThatDoNotCoverTheStake) {
  TableSim sim(Scripted(2, 100));
  TableSim::Player& poor = sim.AddPlayer(150);
  TableSim::Player& thin = sim.AddPlayer(350);  // the entry leaves 150; a seen call costs 200
  auto othersDo = [&](const char* path) {
    if (TableSim::Player* p = OnTurn(sim); p && p != &thin)
      TableSim::Press(*p->device, path);
  };
  ASSERT_TRUE(sim.RunUntil(
      [&] {
        othersDo(paths::kCall);
        return poor.device == nullptr;
      },
      60));
  EXPECT_EQ(sim.Backend().Balance(poor.phone), 150);

  ASSERT_TRUE(sim.RunUntil(
      [&] {
        othersDo(paths::kCall);
        return thin.seat && sim.Current() && sim.Current()->stakes.count(thin.seat);
      },
      60));
  sim.Run(0.2);
  ASSERT_TRUE(TableSim::Press(*thin.device, paths::kSeatSee, true));
  // The others call until the thin seat's turn comes: it packs without pressing anything.
  ASSERT_TRUE(sim.RunUntil(
      [&] {
        othersDo(paths::kCall);
        return sim.Current() && sim.Current()->packs > 0;
      },
      60));
  const size_t before = sim.Deals().size();
  ASSERT_TRUE(sim.RunUntil(
      [&] {
        othersDo(paths::kPack);
        return sim.Deals().size() > before;
      },
      60));
  const DealRecord& d = sim.Deals().back();
  EXPECT_EQ(d.stakes.at(thin.seat), 200);
  EXPECT_NE(d.winner, thin.seat);
  EXPECT_EQ(sim.Backend().Balance(thin.phone), 150);
  ExpectClean(sim, 0);
}

struct CutCase {
  int32_t stake;
  int64_t pot, cut, paid;
};

// Two players, the first on turn asks for a show blind: the pot is 5 × S. The cut is 2 %,
// rounded half to even: 300 → 6, 25 (0.5) → 0, 75 (1.5) → 2, 125 (2.5) → 2.
TEST(TableSettlement, HouseCutOfThePot) {
  for (const CutCase c : {CutCase{60, 300, 6, 294}, CutCase{5, 25, 0, 25}, CutCase{15, 75, 2, 73},
                          CutCase{25, 125, 2, 123}}) {
    SCOPED_TRACE("pot " + std::to_string(c.pot));
    TableSim sim(Scripted(2, c.stake));
    ASSERT_TRUE(sim.WaitSeated());
    Act(sim, paths::kShow);
    ASSERT_TRUE(sim.RunDeals(1, 30));
    const DealRecord& d = sim.Deals()[0];
    EXPECT_EQ(d.pot, c.pot);
    EXPECT_EQ(d.cut, c.cut);
    EXPECT_EQ(d.paid, c.paid);
    std::string rejected;
    for (const auto& r : sim.Backend().Rejected())
      rejected += r + "\n";
    ASSERT_EQ(sim.Backend().Cuts().size(), 1u) << rejected;
    EXPECT_EQ(sim.Backend().Cuts()[0].amount, static_cast<double>(c.cut));
    ASSERT_EQ(sim.Backend().Wins().size(), 1u);
    EXPECT_EQ(sim.Backend().Wins()[0].amount, c.paid);
    TableSim::Player* winner = PlayerOfSeat(sim, d.winner);
    ASSERT_TRUE(winner);
    // The next deal may have taken its entry stake already.
    const int64_t next = sim.Current() && sim.Current()->stakes.count(d.winner)
                             ? sim.Current()->stakes.at(d.winner)
                             : 0;
    EXPECT_EQ(sim.Backend().Balance(winner->phone), 100000 - d.stakes.at(d.winner) + c.paid - next);
    EXPECT_EQ(sim::ExpectedCut(c.pot), c.cut);
    ExpectClean(sim, 0);
  }
  EXPECT_EQ(sim::ExpectedCut(123), 2);  // 2.46
}

// The ring warns from half time, packs the player when full, and the fourth such turn in a row
// closes the app.
TEST(TableTimer, WarnsAtHalfTimePacksWhenFullAndClosesAfterFourMissedTurns) {
  TableSim sim(Scripted(2));
  ASSERT_TRUE(sim.WaitSeated());
  TableSim::Player* idle = WaitTurn(sim);
  ASSERT_TRUE(idle);
  const double start = sim.Time();
  auto warned = [&] {
    for (const auto& h : idle->media->audio->HeardClips())
      if (h.clip == "warning" && h.time >= start)
        return true;
    return false;
  };
  sim.Run(4.8);
  EXPECT_FALSE(warned());
  sim.Run(0.4);
  EXPECT_TRUE(warned());
  sim.Run(4.6);
  EXPECT_EQ(OnTurn(sim), idle);
  // Full at 10 s: the player is packed and the turn ends a moment later.
  ASSERT_TRUE(sim.RunUntil([&] { return OnTurn(sim) != idle; }, 1.0));
  EXPECT_NEAR(sim.Time() - start, 10.2, 0.25);
  ASSERT_TRUE(sim.RunDeals(1, 20));
  EXPECT_EQ(sim.Deals()[0].autoPacks, 1);
  EXPECT_NE(sim.Deals()[0].winner, idle->seat);

  // The other player always calls; the idle one never acts.
  auto playOn = [&] {
    if (TableSim::Player* p = OnTurn(sim); p && p != idle)
      TableSim::Press(*p->device, paths::kCall);
  };
  for (int missed = 2; missed <= 3; ++missed) {
    ASSERT_TRUE(sim.RunUntil(
        [&] {
          playOn();
          return sim.Deals().size() == static_cast<size_t>(missed);
        },
        60));
    EXPECT_TRUE(idle->device) << "closed after " << missed << " missed turns";
  }
  ASSERT_TRUE(sim.RunUntil(
      [&] {
        playOn();
        return idle->device == nullptr;
      },
      60));
  sim.Finish();
  int autoPacks = 0;
  for (const DealRecord& d : sim.Deals())
    autoPacks += d.autoPacks;
  EXPECT_EQ(autoPacks, 4);
  ExpectClean(sim, 0);
}

// Every device puts its own player at the first seat position and the others after it by
// ascending seat id, wrapping round.
TEST(TableSeating, EachDeviceSeesItselfFirst) {
  TableSim sim(Scripted(4));
  ASSERT_TRUE(sim.WaitSeated());
  const auto ids = SeatIds(sim);
  for (TableSim::Player* p : sim.Present()) {
    const size_t mine = std::find(ids.begin(), ids.end(), p->seat) - ids.begin();
    for (size_t k = 0; k < ids.size(); ++k) {
      auto* position =
          p->device->Find(std::string(paths::kSpawnManager) + "/Seat" + std::to_string(k));
      ASSERT_TRUE(position && position->ChildCount() > 0) << "position " << k;
      auto* seat = position->GetChild(0)->GetComponent<table::PlayerController>();
      ASSERT_TRUE(seat);
      EXPECT_EQ(seat->SeatId(), ids[(mine + k) % ids.size()])
          << "device of " << p->seat << ", position " << k;
    }
  }
}

// A player who sits down during a deal waits for the next one.
TEST(TableArrivals, ANewcomerPlaysFromTheNextDeal) {
  SimOptions o;
  o.seats = 2;
  TableSim sim(o);
  ASSERT_TRUE(sim.RunUntil([&] { return sim.Current().has_value(); }, 30));
  TableSim::Player& late = sim.AddPlayer();
  ASSERT_TRUE(sim.RunDeals(2, 200));
  EXPECT_EQ(sim.Deals()[0].seats.size(), 2u);
  EXPECT_EQ(sim.Deals()[1].seats.size(), 3u);
  EXPECT_TRUE(std::count(sim.Deals()[1].seats.begin(), sim.Deals()[1].seats.end(), late.seat));
  ExpectClean(sim);
}

// Newcomers one after another, each sitting down while a deal is played: every device,
// old or new, holds the same chips for every seat.
TEST(TableArrivals, NewcomersAgreeOnEveryonesChips) {
  SimOptions o;
  o.seats = 2;
  o.seed = 8;
  TableSim sim(o);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(sim.RunUntil([&] { return sim.Current() && sim.Current()->turns > 0; }, 60));
    sim.AddPlayer();
    ASSERT_TRUE(sim.RunDeals(1, 120)) << Where(sim);
  }
  ASSERT_TRUE(sim.RunDeals(3, 300)) << Where(sim);
  EXPECT_EQ(sim.Deals().back().seats.size(), 5u);
  ExpectClean(sim);
}

enum class Leaver { TurnHolder, Other, Host };

// Whoever leaves in the middle of a deal, the deal ends, is paid once and agreed on, and the
// next deal is played by the others.
TEST(TableDepartures, TheDealGoesOnWhoeverLeaves) {
  for (Leaver who : {Leaver::TurnHolder, Leaver::Other, Leaver::Host}) {
    SCOPED_TRACE(static_cast<int>(who));
    SimOptions o;
    o.seats = 3;
    o.seed = 5;
    TableSim sim(o);
    ASSERT_TRUE(WaitTurn(sim, 30));
    TableSim::Player* holder = OnTurn(sim);
    TableSim::Player* leaver = nullptr;
    for (TableSim::Player* p : sim.Present()) {
      const bool host = p == sim.Host();
      if ((who == Leaver::TurnHolder && p == holder) ||
          (who == Leaver::Host && host && p != holder) ||
          (who == Leaver::Other && !host && p != holder))
        leaver = p;
    }
    if (!leaver)  // the host holds the turn: take it as the turn holder leaving
      leaver = holder;
    const int32_t gone = leaver->seat;
    sim.Leave(*leaver);
    ASSERT_TRUE(sim.RunDeals(2, 200)) << Faults(sim);
    const DealRecord& next = sim.Deals()[1];
    EXPECT_EQ(std::count(next.seats.begin(), next.seats.end(), gone), 0);
    EXPECT_EQ(next.seats.size(), 2u);
    ExpectClean(sim);
  }
}

// The turn holder leaves: the next player in the host's seat order gets the turn.
TEST(TableDepartures, TheTurnPassesOnFromADepartedHolder) {
  TableSim sim(Scripted(3));
  ASSERT_TRUE(sim.WaitSeated());
  const auto ids = SeatIds(sim);
  TableSim::Player* holder = WaitTurn(sim);
  ASSERT_TRUE(holder);
  ASSERT_EQ(holder->seat, ids[1]);
  sim.Leave(*holder);
  TableSim::Player* next = nullptr;
  ASSERT_TRUE(sim.RunUntil([&] { return (next = OnTurn(sim)) != nullptr; }, 10));
  EXPECT_EQ(next->seat, ids[2]);
}

// One of two players leaves during a deal: the other takes the pot less the cut and the table
// waits; a newcomer starts it again.
TEST(TableDepartures, OneOfTwoLeavesAndTheTableWaits) {
  SimOptions o;
  o.seats = 2;
  o.policy.thinkMin = o.policy.thinkMax = 3;  // nobody acts before the departure
  TableSim sim(o);
  ASSERT_TRUE(WaitTurn(sim, 30));
  TableSim::Player* stays = sim.Host();
  TableSim::Player* goes = nullptr;
  for (TableSim::Player* p : sim.Present())
    if (p != stays)
      goes = p;
  sim.Leave(*goes);
  ASSERT_TRUE(sim.RunDeals(1, 30)) << Where(sim) << "\n" << Faults(sim);
  const DealRecord& d = sim.Deals()[0];
  EXPECT_EQ(d.winner, stays->seat);
  EXPECT_EQ(d.payouts, 1);
  EXPECT_EQ(d.paid, d.pot - d.cut);
  sim.Run(8);
  EXPECT_FALSE(sim.Current());
  auto* room = table::WaitingRoom::instance.Get(*stays->device);
  ASSERT_TRUE(room);
  EXPECT_FALSE(room->GameStarted);
  sim.AddPlayer();
  ASSERT_TRUE(sim.RunDeals(1, 120));
  ExpectClean(sim);
}

// Bots left to themselves play every path of the table: seeing, calling, packing, shows and
// side shows, with every outcome checked against the hands.
TEST(TableBots, PlayEveryPathAndKeepTheBooks) {
  SimOptions o;
  o.seats = 5;
  o.seed = 17;
  TableSim sim(o);
  ASSERT_TRUE(sim.RunDeals(60, 60 * 120.0)) << Faults(sim);
  ExpectClean(sim);
  int shows = 0, lastStanding = 0, sideShows = 0, seen = 0;
  for (const DealRecord& d : sim.Deals()) {
    shows += d.end == "show";
    lastStanding += d.end == "last-standing";
    sideShows += d.sideShows;
    seen += d.seen;
  }
  EXPECT_GT(shows, 0);
  EXPECT_GT(lastStanding, 0);
  EXPECT_GT(sideShows, 0);
  EXPECT_GT(seen, 0);
  int calls = 0, packs = 0;
  for (TableSim::Player* p : sim.Present()) {
    calls += p->bot->Presses(bots::TableAction::Call);
    packs += p->bot->Presses(bots::TableAction::Pack);
  }
  EXPECT_GT(calls, 0);
  EXPECT_GT(packs, 0);
}

// The checks themselves can fail: a backend that drops a balance update breaks the books, a
// device whose copy of a seat's chips is off is caught, and so is a deal that takes too long.
TEST(TableChecks, NoticeLostMoneyAndDisagreement) {
  {
    SimOptions o;
    o.seats = 2;
    TableSim sim(o);
    ASSERT_TRUE(sim.RunDeals(1, 60));
    sim.Backend().LoseBalanceUpdates(1);
    ASSERT_TRUE(sim.RunDeals(2, 120));
    EXPECT_FALSE(sim.Totals().conserved);
  }
  {
    SimOptions o;
    o.seats = 3;
    TableSim sim(o);
    ASSERT_TRUE(sim.RunUntil([&] { return sim.Current() && sim.Current()->turns > 0; }, 30));
    TableSim::Player* a = sim.Present()[0];
    TableSim::Player* b = sim.Present()[1];
    TableSim::Seat(*a->device, b->seat)->myChips += 7;
    ASSERT_TRUE(sim.RunDeals(1, 120));
    EXPECT_GT(sim.Totals().divergences, 0);
  }
  {
    // A deal held to an impossible time limit counts as stalled.
    SimOptions o;
    o.seats = 2;
    o.dealTimeLimit = 1.0;
    TableSim sim(o);
    ASSERT_TRUE(sim.RunDeals(1, 120));
    EXPECT_GT(sim.Totals().stalls, 0);
    EXPECT_TRUE(sim.Deals()[0].stalled);
  }
}

}  // namespace
}  // namespace sim::testing

namespace sim::testing {
namespace {

// Every report the table sends the backend is one the backend can read.
TEST(TableBackend, EveryReportSpeaksTheContract) {
  SimOptions o;
  o.seats = 3;
  TableSim sim(o);
  ASSERT_TRUE(sim.RunDeals(5, 300));
  std::string refused;
  for (const auto& r : sim.Backend().Rejected())
    refused += r + "\n";
  EXPECT_EQ(sim.Totals().refused, 0) << refused;
  EXPECT_EQ(sim.Backend().Wins().size(), 5u);
  EXPECT_EQ(sim.Backend().Cuts().size(), 5u);
}

// The host goes at a moment of the settlement: the deal is still shown once, paid once, and the
// next deal starts from the new host.
TEST(TableHandover, TheHostLeavingDuringSettlementPaysOnce) {
  for (const char* moment : {"DisplaySideShowCard", "UpdatedWinnerPrice", "ClearCardRPC"}) {
    SCOPED_TRACE(moment);
    TableSim sim(Scripted(3));
    ASSERT_TRUE(sim.WaitSeated());
    const auto ids = SeatIds(sim);
    TableSim::Player* host = sim.Host();
    sim.onSent = [&](TableSim::Player& from, const platform::net::RemoteCall& call) {
      if (&from == host && call.name == moment && host->device)
        sim.SwitchOff(*host);
    };
    EXPECT_EQ(Act(sim, paths::kPack), ids[1]);
    EXPECT_EQ(Act(sim, paths::kCall), ids[2]);
    EXPECT_EQ(Act(sim, paths::kPack), ids[0]);  // the host packs: the last seat wins
    ASSERT_TRUE(sim.RunDeals(1, 30)) << Where(sim);
    const DealRecord& d = sim.Deals()[0];
    EXPECT_EQ(d.winner, ids[2]);
    EXPECT_EQ(d.results, 1);
    EXPECT_EQ(d.payouts, 1);
    EXPECT_TRUE(d.winnerReceived);
    EXPECT_EQ(host->device, nullptr);
    // The two left play on.
    ASSERT_TRUE(sim.RunUntil([&] { return sim.Current().has_value(); }, 30)) << Where(sim);
    EXPECT_EQ(sim.Current()->seats, (std::vector<int32_t>{ids[1], ids[2]}));
    ExpectClean(sim, 0);
  }
}

// The host wins and goes (exit or switched off) the moment its result is out: the result is
// not shown again, the pot is paid at most once, and the two left play on.
TEST(TableHandover, AWinningHostLeavingAfterTheResultIsNotSettledAgain) {
  for (const bool exitButton : {false, true}) {
    for (const double latency : {0.0, 0.03}) {
      SCOPED_TRACE(std::string(exitButton ? "exit" : "switched off") + ", latency " +
                   std::to_string(latency));
      SimOptions o = Scripted(3);
      o.latency = latency;
      o.jitter = latency;
      TableSim sim(o);
      ASSERT_TRUE(sim.WaitSeated());
      const auto ids = SeatIds(sim);
      TableSim::Player* host = sim.Host();
      bool resultOut = false;
      sim.onSent = [&](TableSim::Player& from, const platform::net::RemoteCall& call) {
        resultOut |= &from == host && call.name == "DisplaySideShowCard";
      };
      EXPECT_EQ(Act(sim, paths::kPack), ids[1]);
      EXPECT_EQ(Act(sim, paths::kPack), ids[2]);  // the host is the last seat
      ASSERT_TRUE(sim.RunUntil([&] { return resultOut; }, 10));
      if (exitButton)
        sim.Leave(*host);
      else
        sim.SwitchOff(*host);
      ASSERT_TRUE(sim.RunDeals(1, 30)) << Where(sim);
      const DealRecord& d = sim.Deals()[0];
      EXPECT_EQ(d.winner, ids[0]);
      EXPECT_EQ(d.results, 1);
      EXPECT_LE(d.payouts, 1);
      ASSERT_TRUE(sim.RunUntil([&] { return sim.Current().has_value(); }, 30)) << Where(sim);
      ExpectClean(sim, 0);
    }
  }
}

// The host presses exit while it settles a deal it did not win: the winner is paid once and
// the cut is reported once, whoever ends up doing it.
TEST(TableHandover, TheHostPressingExitDuringTheRestartReportsTheCutOnce) {
  for (double after : {0.5, 1.55, 1.62, 1.7, 1.8}) {
    SCOPED_TRACE("exit " + std::to_string(after) + " s after the result");
    TableSim sim(Scripted(3));
    ASSERT_TRUE(sim.WaitSeated());
    const auto ids = SeatIds(sim);
    TableSim::Player* host = sim.Host();
    double resultAt = -1;
    sim.onSent = [&](TableSim::Player& from, const platform::net::RemoteCall& call) {
      if (&from == host && call.name == "DisplaySideShowCard")
        resultAt = sim.Time();
    };
    EXPECT_EQ(Act(sim, paths::kPack), ids[1]);
    EXPECT_EQ(Act(sim, paths::kCall), ids[2]);
    EXPECT_EQ(Act(sim, paths::kPack), ids[0]);
    ASSERT_TRUE(sim.RunUntil([&] { return resultAt >= 0 && sim.Time() >= resultAt + after; }, 30));
    sim.Leave(*host);
    ASSERT_TRUE(sim.RunDeals(1, 30)) << Where(sim);
    const DealRecord& d = sim.Deals()[0];
    EXPECT_EQ(d.winner, ids[2]);
    EXPECT_EQ(d.payouts, 1);
    EXPECT_EQ(sim.Backend().Cuts().size(), 1u);
    ExpectClean(sim, 0);
  }
}

// As above over a slower link, where the host's exit lands just before its restart pays out.
// A phone that has pressed exit is still the room's host until the room hears of it, but its
// payout would no longer reach anyone: it must leave the payout and the cut to the next host
// (when it lost) or to nobody (when it won and took its seat away), and never report a cut
// for a pot that nobody is paid.
TEST(TableHandover, TheHostPressingExitJustBeforeThePayoutReportsTheCutOnce) {
  struct Case {
    bool hostWins;
    double after;
  };
  for (const Case c : {Case{false, 1.5}, Case{false, 1.55}, Case{true, 1.564}, Case{true, 1.598}}) {
    SCOPED_TRACE(std::string(c.hostWins ? "winning" : "losing") + " host, exit " +
                 std::to_string(c.after) + " s after the result");
    SimOptions o = Scripted(3);
    o.latency = 0.03;
    o.jitter = 0.05;
    TableSim sim(o);
    ASSERT_TRUE(sim.WaitSeated());
    const auto ids = SeatIds(sim);
    TableSim::Player* host = sim.Host();
    double resultAt = -1;
    sim.onSent = [&](TableSim::Player& from, const platform::net::RemoteCall& call) {
      if (&from == host && call.name == "DisplaySideShowCard")
        resultAt = sim.Time();
    };
    EXPECT_EQ(Act(sim, paths::kPack), ids[1]);
    if (!c.hostWins) {
      EXPECT_EQ(Act(sim, paths::kCall), ids[2]);
    }
    EXPECT_EQ(Act(sim, paths::kPack), c.hostWins ? ids[2] : ids[0]);
    ASSERT_TRUE(
        sim.RunUntil([&] { return resultAt >= 0 && sim.Time() >= resultAt + c.after; }, 30));
    sim.Leave(*host);
    ASSERT_TRUE(sim.RunDeals(1, 30)) << Where(sim);
    EXPECT_EQ(sim.Backend().Cuts().size(), static_cast<size_t>(sim.Deals()[0].payouts));
    ExpectClean(sim, 0);
  }
}

// The host goes while another player holds the turn: nothing visible changes, and the next
// turn comes from the new host.
TEST(TableHandover, TheHostLeavingMidTurnChangesNothingVisible) {
  TableSim sim(Scripted(3));
  ASSERT_TRUE(sim.WaitSeated());
  const auto ids = SeatIds(sim);
  TableSim::Player* holder = WaitTurn(sim);
  ASSERT_TRUE(holder);
  ASSERT_EQ(holder->seat, ids[1]);
  sim.SwitchOff(*sim.Host());
  sim.Run(1);
  EXPECT_EQ(OnTurn(sim), holder);
  EXPECT_EQ(Act(sim, paths::kCall), ids[1]);
  EXPECT_EQ(Act(sim, paths::kPack), ids[2]);
  ASSERT_TRUE(sim.RunDeals(1, 30)) << Where(sim);
  EXPECT_EQ(sim.Deals()[0].winner, ids[1]);
  EXPECT_EQ(sim.Deals()[0].payouts, 1);
  ExpectClean(sim, 0);
}

}  // namespace
}  // namespace sim::testing

namespace sim::testing {
namespace {

// A player who goes the moment after staking (its chip token still on its way to the pot):
// the stake has left its balance, so it must reach the pot and the winner.
TEST(TableDepartures, AStakeStillFlyingWhenItsPlayerLeavesReachesThePot) {
  TableSim sim(Scripted(3));
  ASSERT_TRUE(sim.WaitSeated());
  const auto ids = SeatIds(sim);
  TableSim::Player* goes = PlayerOfSeat(sim, ids[2]);
  sim.onSent = [&](TableSim::Player& from, const platform::net::RemoteCall& call) {
    if (&from == goes && call.name == "Raise" && goes->device)
      sim.SwitchOff(*goes);
  };
  EXPECT_EQ(Act(sim, paths::kPack), ids[1]);
  ASSERT_TRUE(sim.RunDeals(1, 30)) << Where(sim);
  const DealRecord& d = sim.Deals()[0];
  EXPECT_EQ(d.stakes.at(ids[2]), 20);
  EXPECT_EQ(d.winner, ids[0]);
  EXPECT_EQ(d.paid + d.cut, 60);
  ExpectClean(sim, 0);
}

}  // namespace
}  // namespace sim::testing

namespace sim::testing {
namespace {

// A player presses exit just as the host starts a deal, so the start is already on its way to
// the leaving phone: whatever that phone does with it, no chip may vanish.
TEST(TableDepartures, LeavingAsADealStartsLosesNoChips) {
  for (double jitter : {0.0, 0.05}) {
    SCOPED_TRACE("jitter " + std::to_string(jitter));
    SimOptions o;
    o.seats = 3;
    o.jitter = jitter;  // with jitter the start can still be on its way when exit is pressed
    TableSim sim(o);
    ASSERT_TRUE(sim.RunDeals(1, 120));
    bool started = false;
    sim.onSent = [&](TableSim::Player&, const platform::net::RemoteCall& call) {
      started |= call.name == "StartGameRPC";
    };
    TableSim::Player* goes = nullptr;
    // Exit is pressed right after the frame in which the host started the deal.
    ASSERT_TRUE(sim.RunUntil(
        [&] {
          if (started && !goes) {
            for (TableSim::Player* p : sim.Present())
              if (p != sim.Host() && !goes)
                goes = p;
            sim.Leave(*goes);
          }
          return goes && !goes->device;
        },
        60));
    ASSERT_TRUE(sim.RunDeals(2, 240)) << Where(sim);
    ExpectClean(sim);
  }
}

}  // namespace
}  // namespace sim::testing

namespace sim::testing {
namespace {

// A side show asked for among three, where the third player goes before the hands are
// compared: the requester who loses is packed, which ends the deal, and its charge (due only
// after the result has been on show) must still reach the pot before the winner is paid.
TEST(TableDepartures, ALostSideShowThatEndsTheDealIsChargedBeforeThePayout) {
  int lost = 0;
  for (uint64_t seed = 1; seed <= 8; ++seed) {
    SCOPED_TRACE("seed " + std::to_string(seed));
    SimOptions o = Scripted(3);
    o.seed = seed;
    TableSim sim(o);
    ASSERT_TRUE(sim.WaitSeated());
    const auto ids = SeatIds(sim);
    TableSim::Player* goes = PlayerOfSeat(sim, ids[1]);
    sim.onSent = [&](TableSim::Player& from, const platform::net::RemoteCall& call) {
      if (call.name == "RequestSideshow" && &from != goes && goes->device)
        sim.SwitchOff(*goes);
    };
    EXPECT_EQ(Act(sim, paths::kCall), ids[1]);
    TableSim::Player* requester = WaitTurn(sim);
    ASSERT_TRUE(requester);
    ASSERT_EQ(requester->seat, ids[2]);
    TableSim::Table(*requester->device)->PlayerShowDown();
    ASSERT_TRUE(sim.RunDeals(1, 30)) << Where(sim);
    const DealRecord& d = sim.Deals()[0];
    ASSERT_EQ(d.sideShowLog.size(), 1u);
    if (d.sideShowLog[0].folded != ids[2])
      continue;  // the requester won: no charge is due
    ++lost;
    EXPECT_EQ(d.winner, ids[0]);
    EXPECT_EQ(d.stakes.at(ids[2]), 20 + 10);  // the entry stake and the side-show charge
    EXPECT_EQ(d.paid + d.cut, d.pot);
    ExpectClean(sim, 0);
  }
  EXPECT_GT(lost, 0) << "no seed had the requester lose";
}

// A phone that sends only what the table's protocol names (no chips with its seat, no chip
// counts in the room) plays with ours, as a guest, as a newcomer and as the host: every stake it
// makes counts on every device, the winner is paid what the host paid, and the books balance.
TEST(TableMixed, APlainPhonePlaysWithOurs) {
  for (int plain : {0, 1, 3}) {
    SCOPED_TRACE("plain phone " + std::to_string(plain));
    SimOptions o;
    o.seats = 0;
    o.seed = 5 + plain;
    TableSim sim(o);
    for (int k = 0; k < 3; ++k)
      sim.AddPlayer(std::nullopt, k == plain);
    ASSERT_TRUE(sim.RunDeals(2, 300)) << Where(sim);
    if (plain == 3)
      sim.AddPlayer(std::nullopt, true);  // sits down after the others have played
    ASSERT_TRUE(sim.RunDeals(6, 900)) << Where(sim);
    const int32_t seat = sim.At(plain).seat;
    int64_t staked = 0;
    for (const DealRecord& d : sim.Deals())
      if (auto it = d.stakes.find(seat); it != d.stakes.end())
        staked += it->second;
    EXPECT_GT(staked, 0);
    ExpectClean(sim);
    EXPECT_EQ(sim.Totals().lost, 0);
  }
}

// A newcomer who sits down just before the host starts a deal is either dealt in, and then its
// own device plays the deal and pays its entry stake, or left out, and then pays nothing until
// the next deal. The newcomer arrives at many moments around the start that follows a result,
// over a link with no lag, with 40 ms, and with 0.4 s of jitter under several seeds.
TEST(TableArrivals, ANewcomerAroundAStartPaysOnlyForADealItIsDealtInto) {
  struct Link {
    double latency, jitter;
    uint64_t seed;
  };
  int dealtAtOnce = 0, leftOut = 0, aroundStart = 0;
  for (const Link link : {Link{0, 0, 1}, Link{0.04, 0, 1}, Link{0.04, 0.4, 2}, Link{0.04, 0.4, 3},
                          Link{0.04, 0.4, 4}, Link{0.04, 0.4, 5}}) {
    for (double offset = 3.2; offset < 5.2; offset += 0.1) {
      SCOPED_TRACE("latency " + std::to_string(link.latency) + ", jitter " +
                   std::to_string(link.jitter) + ", seed " + std::to_string(link.seed) +
                   ", newcomer " + std::to_string(offset) + " s after the result");
      SimOptions o;
      o.seats = 2;
      o.seed = link.seed;
      o.latency = link.latency;
      o.jitter = link.jitter;
      TableSim sim(o);
      double result = -1, start = -1, seated = -1;
      int32_t newcomerActor = 0;
      sim.onSent = [&](TableSim::Player& p, const platform::net::RemoteCall& c) {
        if (c.name == "DisplaySideShowCard" && result < 0)
          result = sim.Time();
        else if (c.name == "StartGameRPC" && result >= 0 && start < 0)
          start = sim.Time();
        else if (c.name == "PlayerReady" && newcomerActor && p.actor == newcomerActor &&
                 platform::net::ActorOfViewId(IntArg(c, 0)) == newcomerActor && seated < 0)
          seated = sim.Time();  // the newcomer's own seat has started on its device
      };
      ASSERT_TRUE(sim.RunUntil([&] { return result >= 0; }, 120)) << Where(sim);
      sim.Run(result + offset - sim.Time());
      TableSim::Player& late = sim.AddPlayer();
      ASSERT_TRUE(sim.RunUntil([&] { return (newcomerActor = late.actor) != 0; }, 20));
      ASSERT_TRUE(sim.RunDeals(3, 400)) << Where(sim);
      if (start >= 0 && seated >= 0 && start - seated >= 0.1 && start - seated <= 0.35)
        ++aroundStart;
      // The deal after the result is the one the newcomer may or may not be in.
      const DealRecord& next = sim.Deals()[1];
      const bool dealt = std::count(next.seats.begin(), next.seats.end(), late.seat) > 0;
      (dealt ? dealtAtOnce : leftOut) += 1;
      for (const DealRecord& d : sim.Deals())
        for (const auto& [seat, amount] : d.stakes)
          EXPECT_TRUE(std::count(d.seats.begin(), d.seats.end(), seat))
              << "seat " << seat << " staked " << amount << " in deal " << d.number
              << ", which it was not dealt into";
      // Whoever is dealt in plays: the deal ends with a result, and the newcomer plays the one
      // after at the latest.
      EXPECT_TRUE(std::count(sim.Deals()[2].seats.begin(), sim.Deals()[2].seats.end(), late.seat));
      if (dealt) {
        EXPECT_EQ(next.stakes.count(late.seat), 1u);
      }
      ExpectClean(sim);
    }
  }
  // The sweep did cover the moments that matter.
  EXPECT_GT(aroundStart, 0);
  EXPECT_GT(dealtAtOnce, 0);
  EXPECT_GT(leftOut, 0);
}

}  // namespace
}  // namespace sim::testing

namespace sim::testing {
namespace {

// The winner goes between the result and the payout, at each moment that matters and in each
// way a phone goes. No pot leaves the books: it is paid, or the host (whoever that is by then)
// files it once as an unpaid win for the operator, naming the winner, with the house's cut
// reported as for any pot. A player who presses exit waits for its own payout instead.
TEST(TableUnpaidWins, AWinnerWhoGoesBeforeThePayoutIsFiledOnce) {
  enum class Way { SwitchedOff, Exit };
  struct Case {
    const char* moment;  // the host's message the departure follows ("" for a time after it)
    double after;        // seconds after the result (or right after `moment`)
    Way way;
    bool hostGoesToo;  // the host is switched off right after the winner
    bool paid;         // the winner's device takes the payout
  };
  const std::vector<Case> cases = {
      {"DisplaySideShowCard", 0, Way::SwitchedOff, false, false},  // as the result goes out
      {"", 1.4, Way::SwitchedOff, false, false},                   // just before the payout
      {"UpdatedWinnerPrice", 0, Way::SwitchedOff, false, false},   // payout sent, not arrived
      {"", 2.5, Way::SwitchedOff, false, true},                    // after it arrived
      {"DisplaySideShowCard", 0, Way::SwitchedOff, true, false},   // and the host then goes
      {"DisplaySideShowCard", 0, Way::Exit, false, true},          // exit waits for the pot
      {"", 1.4, Way::Exit, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.way == Way::Exit ? "exit" : "switched off") + " " +
                 std::to_string(c.after) + " s after " + (*c.moment ? c.moment : "the result") +
                 (c.hostGoesToo ? ", host too" : ""));
    SimOptions o = Scripted(3);
    o.latency = 0.03;
    TableSim sim(o);
    ASSERT_TRUE(sim.WaitSeated());
    const auto ids = SeatIds(sim);
    TableSim::Player* host = sim.Host();
    TableSim::Player* winner = PlayerOfSeat(sim, ids[2]);
    ASSERT_NE(winner, host);
    double resultAt = -1, goAt = -1;
    sim.onSent = [&](TableSim::Player& from, const platform::net::RemoteCall& call) {
      if (&from != host)
        return;
      if (call.name == "DisplaySideShowCard")
        resultAt = sim.Time();
      if (*c.moment && call.name == c.moment && goAt < 0)
        goAt = sim.Time() + c.after;
    };
    EXPECT_EQ(Act(sim, paths::kPack), ids[1]);
    EXPECT_EQ(Act(sim, paths::kCall), ids[2]);
    EXPECT_EQ(Act(sim, paths::kPack), ids[0]);  // the last seat, not the host's, wins
    ASSERT_TRUE(sim.RunUntil(
        [&] {
          return goAt >= 0 ? sim.Time() >= goAt
                           : !*c.moment && resultAt >= 0 && sim.Time() >= resultAt + c.after;
        },
        30))
        << Where(sim);
    if (c.way == Way::Exit)
      sim.Leave(*winner);
    else
      sim.SwitchOff(*winner);
    if (c.hostGoesToo)
      sim.SwitchOff(*host);
    ASSERT_TRUE(sim.RunDeals(1, 30)) << Where(sim);
    sim.Run(3);  // a record filed when the seat went has landed
    const DealRecord& d = sim.Deals()[0];
    EXPECT_EQ(d.winner, ids[2]);
    EXPECT_EQ(d.winnerReceived, c.paid);
    const auto& unpaid = sim.Backend().UnpaidWins();
    const int64_t owed = d.pot - ExpectedCut(d.pot);
    if (c.paid) {
      EXPECT_TRUE(unpaid.empty());
      EXPECT_EQ(sim.Backend().Balance(winner->phone) - o.chips, owed - d.stakes.at(ids[2]));
    } else {
      ASSERT_EQ(unpaid.size(), 1u);
      EXPECT_EQ(unpaid[0].amount, owed);
      // The host never learns another player's phone: the record names the winner.
      EXPECT_EQ(unpaid[0].phone, "");
      EXPECT_EQ(unpaid[0].name, winner->name);
      EXPECT_EQ(unpaid[0].table, "MyRoom 1");
      EXPECT_FALSE(unpaid[0].reporter.empty());
      EXPECT_NE(unpaid[0].reporter, winner->phone);
      EXPECT_TRUE(sim.Backend().Wins().empty());
    }
    EXPECT_EQ(sim.Backend().Cuts().size(), 1u);
    EXPECT_EQ(sim.Totals().lost, 0);
    ExpectClean(sim, 0);
  }
}

// A winner whose device does not share its phone (a device that sends only the seat's view and
// chips) is filed all the same, by nickname with no phone.
TEST(TableUnpaidWins, AWinnerWhoseDeviceSharesNoPhoneIsFiledByNickname) {
  SimOptions o = Scripted(3);
  o.plainSeatData = {0, 1, 2};
  TableSim sim(o);
  ASSERT_TRUE(sim.WaitSeated());
  const auto ids = SeatIds(sim);
  EXPECT_EQ(Act(sim, paths::kPack), ids[1]);
  EXPECT_EQ(Act(sim, paths::kCall), ids[2]);
  EXPECT_EQ(Act(sim, paths::kPack), ids[0]);
  ASSERT_TRUE(sim.RunUntil([&] { return sim.Current() && sim.Current()->results > 0; }, 10));
  TableSim::Player* winner = PlayerOfSeat(sim, ids[2]);
  sim.SwitchOff(*winner);
  ASSERT_TRUE(sim.RunDeals(1, 30));
  const auto& unpaid = sim.Backend().UnpaidWins();
  ASSERT_EQ(unpaid.size(), 1u);
  EXPECT_EQ(unpaid[0].phone, "");
  EXPECT_EQ(unpaid[0].name, winner->name);
  EXPECT_EQ(unpaid[0].amount, sim.Deals()[0].pot - ExpectedCut(sim.Deals()[0].pot));
  ExpectClean(sim, 0);
}

// A backend that does not keep unpaid wins answers 404: the host says so on its log, and the
// pot is there too.
TEST(TableUnpaidWins, ABackendWithoutTheRecordIsLogged) {
  TableSim sim(Scripted(3));
  sim.Backend().KeepUnpaidWins(false);
  ASSERT_TRUE(sim.WaitSeated());
  const auto ids = SeatIds(sim);
  TableSim::Player* host = sim.Host();
  EXPECT_EQ(Act(sim, paths::kPack), ids[1]);
  EXPECT_EQ(Act(sim, paths::kCall), ids[2]);
  EXPECT_EQ(Act(sim, paths::kPack), ids[0]);
  ASSERT_TRUE(sim.RunUntil([&] { return sim.Current() && sim.Current()->results > 0; }, 10));
  TableSim::Player* winner = PlayerOfSeat(sim, ids[2]);
  sim.SwitchOff(*winner);
  ASSERT_TRUE(sim.RunDeals(1, 30));
  const int64_t pot = sim.Deals()[0].pot;
  const std::string what = std::to_string(pot - ExpectedCut(pot)) + " for " + winner->name;
  EXPECT_TRUE(host->device->Log().Contains("Unpaid win: " + what)) << what;
  EXPECT_TRUE(host->device->Log().Contains(
      "Unpaid win not stored (the backend keeps no unpaid wins): " + what));
  EXPECT_TRUE(sim.Backend().UnpaidWins().empty());
  EXPECT_TRUE(sim.Backend().Rejected().empty());
}

}  // namespace
}  // namespace sim::testing
