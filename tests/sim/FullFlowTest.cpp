#include <gtest/gtest.h>

#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "backend/LoginManager.h"
#include "lobby/SceneFlow.h"
#include "platform/engine/Device.h"
#include "servers/sandbox/SandboxService.h"
#include "sim/FullFlowSim.h"

namespace {

using sim::FullFlowSim;
using Stage = bots::AppBot::Stage;

#ifdef THREECARD_FULL_FLOW_DEALS
constexpr int kDeals = THREECARD_FULL_FLOW_DEALS;
#else
constexpr int kDeals = 50;
#endif

struct Seating {
  int player;
  std::string room;
  int32_t stake;
};

// Six phones go through the whole app against the sandbox: sign-in, the stake button,
// matchmaking, the table. Along the way one switches stake, one leaves, and one runs out of
// chips; at the end every phone goes home and the sandbox's books must balance.
TEST(FullFlow, SixPhonesSignInFindTheirTablesAndKeepTheBooks) {
  sim::FullFlowOptions options;
  options.seed = 5;
  options.latency = 0.02;
  options.jitter = 0.01;
  sim::FullFlowSim sim(options);
  std::string error;
  ASSERT_TRUE(sim.Ok(&error)) << error;

  std::vector<Seating> seatings;
  sim.onSeated = [&](const sim::FullFlowSim::Player& p, const std::string& room, int32_t stake) {
    seatings.push_back({p.index, room, stake});
  };
  std::vector<std::string> faults;
  sim.onDeal = [&](const sim::FullFlowSim::Deal& deal) {
    for (const auto& what : deal.record.divergences)
      faults.push_back("deal " + std::to_string(deal.record.number) + ": " + what);
    if (deal.record.stalled)
      faults.push_back("deal " + std::to_string(deal.record.number) + ": " + deal.record.stall);
  };

  // Enough for one entry stake of 2 x 10 and nothing more; it packs whenever it can.
  bots::TablePolicy packer;
  packer.pack = 1.0;
  packer.see = 0;
  const int32_t stakes[] = {10, 10, 10, 50, 50, 10};
  // A few seconds apart: phones that look for a table in the same moment each open their own.
  for (int i = 0; i < 6; ++i) {
    if (i > 0)
      sim.Run(4);
    sim.AddPlayer("Bot " + std::to_string(i + 1), i == 5 ? 20 : 100000, stakes[i],
                  i == 5 ? std::optional(packer) : std::nullopt);
  }
  const int switcher = 2, leaver = 1, broke = 5;

  ASSERT_TRUE(sim.RunUntil([&] { return seatings.size() >= 6; }, 120));
  // Everyone sat at a table of the stake it pressed, one table per stake.
  std::map<int32_t, std::string> roomOfStake;
  for (const auto& s : seatings) {
    SCOPED_TRACE(s.player);
    EXPECT_EQ(s.stake, stakes[s.player]);
    auto [it, fresh] = roomOfStake.emplace(s.stake, s.room);
    EXPECT_EQ(it->second, s.room);
  }
  EXPECT_EQ(roomOfStake.size(), 2u);
  for (const auto& p : sim.Players())
    EXPECT_EQ(p->bot->SignInPresses(), 1) << p->name;

  ASSERT_TRUE(sim.RunDeals(10, 600));
  sim.At(switcher).bot->SwitchTable(50);
  sim.At(leaver).bot->LeaveTable();
  ASSERT_TRUE(sim.RunDeals(kDeals - 10, 60.0 * kDeals));

  // The switcher sat down again, at the table of its new stake.
  ASSERT_FALSE(seatings.empty());
  int switcherSeatings = 0;
  for (const auto& s : seatings)
    if (s.player == switcher) {
      ++switcherSeatings;
      EXPECT_EQ(s.stake, switcherSeatings == 1 ? 10 : 50);
    }
  EXPECT_EQ(switcherSeatings, 2);
  EXPECT_EQ(sim.At(switcher).room, roomOfStake[50]);
  // Straight from one table to the other through the table's own switch button.
  EXPECT_EQ(sim.At(switcher).bot->SwitchPresses(), 1);
  EXPECT_EQ(sim.At(switcher).bot->SwitchesByMenu(), 0);
  // The leaver stays on the main menu; so does the player who ran out of chips, which no
  // stake button lets back to a table.
  for (int who : {leaver, broke}) {
    SCOPED_TRACE(who);
    const auto& p = sim.At(who);
    ASSERT_NE(p.device, nullptr);
    EXPECT_EQ(p.device->Scenes().ActiveIndex(), lobby::scene::kMainMenu);
    EXPECT_EQ(p.bot->GetStage(), who == leaver ? Stage::Idle : Stage::Broke);
    EXPECT_TRUE(p.room.empty());
  }
  EXPECT_LT(*sim.SandboxBalance(sim.At(broke)), 20);
  // Its Session holds what the table left it, not the 20 it signed in with.
  auto* login = backend::LoginManager::Instance.Get(*sim.At(broke).device);
  ASSERT_NE(login, nullptr);
  EXPECT_EQ(login->balance, std::to_string(*sim.SandboxBalance(sim.At(broke))));

  ASSERT_TRUE(sim.WindDown());
  const auto& t = sim.Totals();
  EXPECT_GE(t.deals, kDeals);
  EXPECT_TRUE(faults.empty()) << faults.front();
  EXPECT_EQ(t.divergences, 0);
  EXPECT_EQ(t.stalls, 0);
  EXPECT_GT(t.cuts, 0);
  EXPECT_TRUE(t.conserved) << "balances " << t.balances << " + cuts " << t.cuts << " + unpaid "
                           << t.unpaidReported << " vs " << t.initial;
  EXPECT_EQ(t.lost, 0);
  for (const auto& p : sim.Players()) {
    ASSERT_NE(p->device, nullptr) << p->name << "'s app was closed";
    EXPECT_EQ(p->device->Scenes().ActiveIndex(), lobby::scene::kMainMenu) << p->name;
  }

  // The check can fail: one chip more on one account and the books no longer balance.
  const auto& first = sim.At(0);
  const auto before = *sim.SandboxBalance(first);
  const auto answer =
      sim.Sandbox().Handle({"POST", "/api/balance/update",
                            "{\"user_id\":\"" + first.phone +
                                "\",\"balanceAmount\":" + std::to_string(before + 1) + "}"});
  ASSERT_EQ(answer.status, 200) << answer.body;
  sim.CheckConservation();
  EXPECT_FALSE(sim.Totals().conserved);
}

// A refused sign-in leaves the phone on the sign-in screen; the bot tries a bounded number of
// times and then gives up instead of pressing forever.
TEST(FullFlow, WrongPasswordStopsAtTheSignInScreen) {
  sim::FullFlowSim sim({});
  ASSERT_TRUE(sim.Ok());
  // The account of the harness's first phone number already exists, with another password.
  ASSERT_TRUE(sim.Sandbox()
                  .CreateUser({"Someone", "someone@example.com", "01710000001", "other-pass", 1000})
                  .ok);
  auto& p = sim.AddPlayer("Bot 1", 1000, 10);
  ASSERT_EQ(p.phone, "01710000001");
  ASSERT_TRUE(sim.RunUntil([&] { return p.bot->GetStage() == Stage::Failed; }, 120));
  EXPECT_EQ(p.bot->SignInPresses(), p.bot->Plan().signInAttempts);
  EXPECT_EQ(p.device->Scenes().ActiveIndex(), lobby::scene::kSignIn);
}

// What `threecard sim --full-flow` prints: the simulation's deal lines, keys in the same order
// with the table last, and its summary line, at the end.
TEST(FullFlow, RunPrintsTheSimulationsLines) {
  sim::FullFlowRun run;
  run.players = 3;
  run.deals = 3;
  run.stake = 50;
  run.chips = 5000;
  run.options.seed = 3;
  std::ostringstream out, err;
  EXPECT_EQ(sim::RunFullFlow(run, out, err), 0) << err.str();
  std::vector<nlohmann::json> lines;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);)
    lines.push_back(nlohmann::json::parse(line));
  ASSERT_EQ(lines.size(), 4u) << out.str();
  for (int i = 0; i < 3; ++i) {
    const auto& d = lines[i];
    EXPECT_EQ(d["deal"], i + 1);
    EXPECT_EQ(d["stake"], 50);
    // Players arrive a few seconds apart, so the first deal may start before the last sits.
    EXPECT_GE(d["seats"].size(), 2u);
    EXPECT_LE(d["seats"].size(), 3u);
    EXPECT_EQ(d["paid"].get<int>() + d["cut"].get<int>(), d["pot"].get<int>());
    EXPECT_EQ(d["hands"].size(), d["seats"].size());
  }
  EXPECT_EQ(lines[2]["seats"].size(), 3u);
  const auto& s = lines.back();
  EXPECT_EQ(s["summary"], true);
  EXPECT_EQ(s["deals"], 3);
  EXPECT_EQ(s["initial_total"], 15000);
  EXPECT_EQ(s["conserved"], true);
  EXPECT_EQ(s["initial_total"].get<int64_t>(),
            s["final_balances_total"].get<int64_t>() + s["cuts_total"].get<int64_t>() +
                s["unpaid_reported"].get<int64_t>() + s["abandoned"].get<int64_t>());
  EXPECT_EQ(s["lost"], 0);

  run.stake = 70;  // no stake button for it
  EXPECT_EQ(sim::RunFullFlow(run, out, err), 2);
}

}  // namespace

namespace sim::testing {
namespace {

// Phones go at random moments in every way a phone goes (the back key mid-deal, a switch of
// table, the app killed and started again later, the link lost) while six of them play
// through the whole app. Every device that stays agrees on every chip of every deal, and the
// sandbox's balances, its house cuts and the unpaid wins the hosts filed account for every
// chip the accounts started with.
// Seed 8 has a phone leave with its last stake still on its way to the others: that stake is
// booked once, when it was sent, not again when it arrives from a phone no longer there.
class FullFlowDepartures : public ::testing::TestWithParam<uint64_t> {};

TEST_P(FullFlowDepartures, EveryWayOfGoingKeepsTheBooks) {
  sim::FullFlowOptions options;
  options.seed = GetParam();
  options.departRate = 0.08;
  options.latency = 0.02;
  options.jitter = 0.02;
  sim::FullFlowSim sim(options);
  std::string error;
  ASSERT_TRUE(sim.Ok(&error)) << error;
  std::string faults;
  sim.onDeal = [&](const sim::FullFlowSim::Deal& deal) {
    for (const auto& f : deal.record.divergences)
      faults += deal.room + " deal " + std::to_string(deal.record.number) + ": " + f + "\n";
  };
  for (int i = 0; i < 6; ++i) {
    sim.AddPlayer("Bot " + std::to_string(i + 1), 100000, 10);
    sim.Run(0.7);
  }
  const bool ran = sim.RunDeals(120, 120 * 120.0);
  EXPECT_TRUE(ran) << sim.DealsEnded() << " deals ended by " << sim.Time() << " s; " << faults;
  ASSERT_TRUE(sim.WindDown());
  const auto& t = sim.Totals();
  EXPECT_EQ(faults, "");
  EXPECT_EQ(t.divergences, 0);
  EXPECT_EQ(t.stalls, 0);
  EXPECT_EQ(t.lost, 0);
  EXPECT_TRUE(t.conserved) << "balances " << t.balances << " + cuts " << t.cuts << " + unpaid "
                           << t.unpaidReported << " vs " << t.initial;
  // Whether a winner goes between a result and its payout depends on the run; the filing of
  // such pots is tested moment by moment in the table's own scenarios.
  for (const char* kind : {"back", "switch", "killed", "link lost"})
    EXPECT_GT(sim.DepartureKinds().count(kind) ? sim.DepartureKinds().at(kind) : 0, 0) << kind;
}

INSTANTIATE_TEST_SUITE_P(Seeds, FullFlowDepartures, ::testing::Values(4u, 8u));

}  // namespace
}  // namespace sim::testing

namespace {

// A table that closes no deal for the set time is reported once, with each device's own view:
// the report fires in the first deal here, whose devices must agree on who hosts it.
TEST(FullFlowStall, QuietTableIsReportedOnceWithEveryDevicesView) {
  sim::FullFlowOptions options;
  options.seed = 3;
  options.stallReportSeconds = 3.0;
  sim::FullFlowSim sim(options);
  std::vector<nlohmann::json> reports;
  sim.onStallReport = [&](const std::string& line) {
    reports.push_back(nlohmann::json::parse(line));
  };
  for (int i = 0; i < 3; ++i)
    sim.AddPlayer("Bot " + std::to_string(i + 1), 5000, 10);
  ASSERT_TRUE(sim.RunDeals(1, 300));
  // Deals here take longer than 3 s: the wait for the first one was reported, once.
  ASSERT_EQ(reports.size(), 1u);
  const auto& stall = reports[0]["stall"];
  EXPECT_GE(stall["quiet_seconds"].get<double>(), 3.0);
  EXPECT_LT(stall["quiet_seconds"].get<double>(), 3.5);
  EXPECT_EQ(stall["table"], sim.At(0).room);
  const auto& devices = stall["devices"];
  ASSERT_GE(devices.size(), 2u);
  int hosts = 0;
  for (const auto& d : devices) {
    hosts += d["host"].get<bool>();
    EXPECT_EQ(d["link_away"], false);
    for (const char* key : {"turn", "deal_number", "restart_step", "pot", "pending_payouts",
                            "awaiting_start", "turn_list", "game_started"})
      EXPECT_TRUE(d.contains(key)) << key << " missing from " << d.dump();
  }
  EXPECT_EQ(hosts, 1);
  for (const auto& d : devices)
    EXPECT_EQ(d["master"], devices[0]["master"]) << "every device names the same host";
  EXPECT_TRUE(stall["away"].empty());

  // Each closed deal starts the quiet time again: the deals that follow are reported each.
  ASSERT_TRUE(sim.RunDeals(2, 300));
  EXPECT_EQ(reports.size(), 3u);
}

// An interrupted run stops where it is, winds down briefly and still prints its summary, with
// the books as they stand, and fails.
TEST(FullFlowStall, InterruptedRunPrintsItsSummaryAndFails) {
  sim::FullFlowRun run;
  run.players = 2;
  run.deals = 1000;
  run.chips = 5000;
  run.options.seed = 4;
  int polls = 0;
  run.interrupted = [&] { return ++polls > 30 * 60; };  // about a minute of frames
  std::ostringstream out, err;
  EXPECT_EQ(sim::RunFullFlow(run, out, err), 1);
  std::string last;
  std::istringstream in(out.str());
  for (std::string line; std::getline(in, line);)
    last = line;
  const auto s = nlohmann::json::parse(last);
  EXPECT_EQ(s["summary"], true);
  EXPECT_EQ(s["interrupted"], true);
  EXPECT_LT(s["deals"].get<int64_t>(), 1000);
  EXPECT_EQ(s["lost"], 0) << out.str();
  EXPECT_EQ(s["conserved"], true);
  EXPECT_NE(err.str().find("interrupted"), std::string::npos) << err.str();
}

}  // namespace
