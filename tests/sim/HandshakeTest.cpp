#include <functional>
#include <memory>
#include <string>

#include "platform/net/RoomMessages.h"
#include "tests/sim/TableFixture.h"

namespace sim::testing {
namespace {

// How the host goes: its phone is switched off, or its player presses exit (it is still the
// room's host for a moment, but nothing it sends then reaches anyone).
enum class Going { SwitchedOff, Exit };

// A moment of a handshake: the first time `from` sends `message` (after the host's outcome,
// when `afterOutcome`), the host goes.
struct Step {
  const char* message;
  enum Who { Requester, Host, Asked } from;
  bool afterOutcome = false;
  double after = 0;  // seconds after the send: the message has reached the others, not the host
};

std::string Describe(const Step& s, Going going) {
  static const char* const who[] = {"requester", "host", "asked player"};
  return std::string(going == Going::Exit ? "exit" : "switched off") + " as the " + who[s.from] +
         " sends " + s.message + (s.afterOutcome ? " after the outcome" : "");
}

// Arms `sim` so that the host goes at `step` (or is due to go at `goAt`, which `RunGoing`
// honours); `outcome` names the host's outcome message.
struct Departure {
  bool gone = false;
  double goAt = -1;
  Going going = Going::SwitchedOff;
  TableSim::Player* host = nullptr;
  void Go(TableSim& sim) {
    gone = true;
    if (going == Going::Exit)
      sim.Leave(*host);
    else
      sim.SwitchOff(*host);
  }
};

void GoAt(TableSim& sim, const Step& step, Going going, const char* outcome,
          const int32_t& requester, const int32_t& asked, Departure& departure) {
  departure.host = sim.Host();
  departure.going = going;
  auto decided = std::make_shared<bool>(false);
  sim.onSent = [&sim, step, outcome, &requester, &asked, &departure, decided](
                   TableSim::Player& from, const platform::net::RemoteCall& call) {
    *decided |= call.name == outcome;
    TableSim::Player* host = departure.host;
    if (departure.gone || departure.goAt >= 0 || call.name != step.message || !host->device)
      return;
    const int32_t sender = step.from == Step::Requester ? requester
                           : step.from == Step::Asked   ? asked
                                                        : host->seat;
    if (from.seat != sender || (step.afterOutcome && !*decided))
      return;
    if (step.after > 0)
      departure.goAt = sim.Time() + step.after;
    else
      departure.Go(sim);
  };
}

// Runs until `done`, letting a departure that is due happen on time.
bool RunGoing(TableSim& sim, Departure& departure, const std::function<bool()>& done,
              double maxSeconds) {
  return sim.RunUntil(
      [&] {
        if (!departure.gone && departure.goAt >= 0 && sim.Time() >= departure.goAt)
          departure.Go(sim);
        return done();
      },
      maxSeconds);
}

// The host (not in the show) goes at each step of a show between two guests: the show is
// still settled once, the requester pays its stake, the winner is paid, and the deal ends
// rather than leaving both seats in the show for good.
TEST(TableHandshakeHandover, AShowIsFinishedWhereverItsHostLeftIt) {
  const Step steps[] = {
      {"UpdatedRequestShow", Step::Requester},            // before the host could ask
      {"UpdatedReceiveShowRequest", Step::Host},          // as it asks
      {"UpdatedPerformShow", Step::Asked},                // the answer reaches no host
      {"SetShowWinner", Step::Host},                      // as it names the winner
      {"Raise", Step::Requester, /*afterOutcome=*/true},  // decided, the stake on its way
  };
  for (const Step& step : steps) {
    for (const Going going : {Going::SwitchedOff, Going::Exit}) {
      // Each case on its own: a failed check ends only that case.
      [&] {
        SCOPED_TRACE(Describe(step, going));
        SimOptions o = Scripted(3);
        o.dealTimeLimit = 40;
        o.latency = 0.04;
        TableSim sim(o);
        ASSERT_TRUE(sim.WaitSeated());
        const auto ids = SeatIds(sim);
        const int32_t requester = ids[1], asked = ids[2];
        Departure gone;
        GoAt(sim, step, going, "SetShowWinner", requester, asked, gone);
        EXPECT_EQ(Act(sim, paths::kCall), ids[1]);
        EXPECT_EQ(Act(sim, paths::kCall), ids[2]);
        EXPECT_EQ(Act(sim, paths::kPack), ids[0]);  // the host is out of the deal
        TableSim::Player* asking = WaitTurn(sim);
        ASSERT_TRUE(asking);
        ASSERT_EQ(asking->seat, requester);
        ASSERT_TRUE(TableSim::Press(*asking->device, paths::kShow));
        ASSERT_TRUE(RunGoing(
            sim, gone, [&] { return !sim.Deals().empty(); }, 30))
            << Where(sim);
        EXPECT_TRUE(gone.gone);
        const DealRecord& d = sim.Deals()[0];
        EXPECT_EQ(d.end, "show");
        EXPECT_EQ(d.showRequester, requester);
        EXPECT_EQ(d.results, 1);
        EXPECT_EQ(d.payouts, 1);
        EXPECT_TRUE(d.winnerReceived);
        // The entry, the blind call and the show stake.
        EXPECT_EQ(d.stakes.at(requester), 20 + 10 + 10);
        EXPECT_EQ(d.paid + d.cut, d.pot);
        // The two left play on.
        ASSERT_TRUE(sim.RunUntil([&] { return sim.Current().has_value(); }, 30)) << Where(sim);
        ExpectClean(sim, 0);
      }();
    }
  }
}

// The host (not in it) goes at each step of a side show between two guests: the loser is
// packed on every device, a requester who lost pays its charge and is out, one who won plays
// on with its call, and the deal then ends as usual.
TEST(TableHandshakeHandover, ASideShowIsFinishedWhereverItsHostLeftIt) {
  const Step steps[] = {
      {"RequestSideshow", Step::Requester}, {"ReceiveSideshowRequest", Step::Host},
      {"PerformSideshow", Step::Asked},     {"PerformSideshow", Step::Asked, false, 0.05},
      {"FoldFromSideShow1", Step::Host},
  };
  int requesterLost = 0, requesterWon = 0;
  for (const Step& step : steps) {
    for (const Going going : {Going::SwitchedOff, Going::Exit}) {
      for (uint64_t seed : {1, 2, 3, 4, 5, 6}) {
        [&] {
          SCOPED_TRACE(Describe(step, going) + ", seed " + std::to_string(seed));
          SimOptions o = Scripted(4);
          o.seed = seed;
          o.dealTimeLimit = 60;
          o.latency = 0.04;
          TableSim sim(o);
          ASSERT_TRUE(sim.WaitSeated());
          const auto ids = SeatIds(sim);
          const int32_t requester = ids[1], asked = ids[2];
          Departure gone;
          GoAt(sim, step, going, "FoldFromSideShow1", requester, asked, gone);
          EXPECT_EQ(Act(sim, paths::kCall), ids[1]);
          EXPECT_EQ(Act(sim, paths::kCall), ids[2]);
          EXPECT_EQ(Act(sim, paths::kCall), ids[3]);
          EXPECT_EQ(Act(sim, paths::kPack), ids[0]);
          TableSim::Player* asking = WaitTurn(sim);
          ASSERT_TRUE(asking);
          ASSERT_EQ(asking->seat, requester);
          TableSim::Table(*asking->device)->PlayerShowDown();
          // Settled: one of the two is packed on every device that stays.
          ASSERT_TRUE(RunGoing(
              sim, gone,
              [&] {
                return sim.Current() && !sim.Current()->sideShowLog.empty() &&
                       sim.Current()->sideShowLog[0].folded != 0;
              },
              15))
              << Where(sim);
          ASSERT_TRUE(gone.gone);
          const int32_t loser = sim.Current()->sideShowLog[0].folded;
          const int32_t winner = loser == requester ? asked : requester;
          sim.Run(4);  // past the result's time on show, when the requester plays on or pays
          for (TableSim::Player* p : sim.Present()) {
            EXPECT_EQ(TableSim::Seat(*p->device, loser)->bettingState, table::BettingState::Fold)
                << "on the device of " << p->seat;
            EXPECT_NE(TableSim::Seat(*p->device, winner)->bettingState, table::BettingState::Fold)
                << "on the device of " << p->seat;
            EXPECT_FALSE(TableSim::Seat(*p->device, requester)->showPending)
                << "on the device of " << p->seat;
          }
          (loser == requester ? requesterLost : requesterWon)++;
          // Whoever is on turn packs until the deal ends.
          ASSERT_TRUE(sim.RunUntil(
              [&] {
                if (TableSim::Player* p = OnTurn(sim))
                  TableSim::Press(*p->device, paths::kPack);
                return !sim.Deals().empty();
              },
              40))
              << Where(sim);
          const DealRecord& d = sim.Deals()[0];
          EXPECT_EQ(d.sideShows, 1);
          EXPECT_EQ(d.payouts, 1);
          EXPECT_NE(d.winner, loser);
          if (loser == requester) {
            EXPECT_EQ(d.stakes.at(requester), 20 + 10 + 10);  // entry, call and its charge
          }
          ExpectClean(sim, 0);
        }();
      }
    }
  }
  EXPECT_GT(requesterLost, 0);
  EXPECT_GT(requesterWon, 0);
}

}  // namespace
}  // namespace sim::testing
