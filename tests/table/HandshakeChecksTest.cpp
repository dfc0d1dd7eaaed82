#include <string>
#include <vector>

#include "platform/net/NetworkView.h"
#include "scenes/GameScenePaths.h"
#include "table/SideShowHandler.h"
#include "table/TableMessageCatalogue.h"
#include "table/TableRules.h"
#include "tests/table/TableFixture.h"

namespace table::testing {
namespace {

struct Forged {
  const char* what;
  int players;
  enum Sender { Host, OnTurn, OffTurn } sender;
  bool nameOnTurnSeat;  // the request names the on-turn seat rather than the sender's own
  const char* message;
  bool shortOfChips;  // every other device's copy of the sender's chips is below the stake
  const char* why;    // what the receivers log
};

// A show or side-show request that the rules do not allow, sent on the table object by a
// modified device (or a stale one), is refused on every device: nobody is asked, no seat is
// put in the show, and the deal is not settled.
class HandshakeChecksTest : public TableFixture, public ::testing::WithParamInterface<Forged> {};

TEST_P(HandshakeChecksTest, ARequestTheRulesDoNotAllowIsRefusedEverywhere) {
  const Forged& c = GetParam();
  SCOPED_TRACE(c.what);
  Phone& host = AddPhone("host", 1000);
  for (int k = 1; k < c.players; ++k)
    AddPhone("p" + std::to_string(k), 1000);
  Seat();
  // The first turn goes to the seat after the host's.
  Phone& onTurn = *phones[1];
  ASSERT_TRUE(WaitForTurnOf(onTurn));
  Phone& offTurn = c.players > 2 ? *phones[2] : host;
  Phone& sender = c.sender == Forged::Host ? host : c.sender == Forged::OnTurn ? onTurn : offTurn;
  Phone& named = c.nameOnTurnSeat ? onTurn : sender;
  if (c.shortOfChips)
    for (auto& p : phones)
      if (p.get() != &sender)
        SeatOf(*p, sender).myChips = 5;
  const int64_t deal = Manager(host).dealNumber;
  Manager(sender).View()->Rpc(TableMessageCatalogue::Get(c.message),
                              {std::to_string(Own(named).SeatId())});
  group.RunFor(1.0);
  for (auto& p : phones) {
    if (c.shortOfChips && p.get() == &sender)
      continue;  // the sender's own count covers the stake
    SCOPED_TRACE("on " + p->name);
    PlayerController& seat = SeatOf(*p, named);
    EXPECT_FALSE(seat.showPending);
    EXPECT_NE(seat.bettingState, BettingState::Show);
    EXPECT_NE(seat.bettingState, BettingState::SideShow);
    EXPECT_TRUE(p->device->Log().Contains(std::string(c.message) + " dropped"));
    EXPECT_TRUE(p->device->Log().Contains(c.why));
  }
  group.RunFor(5.0);
  for (auto& p : phones) {
    SCOPED_TRACE("on " + p->name);
    EXPECT_EQ(Manager(*p).dealNumber, deal);
    EXPECT_FALSE(Manager(*p).dealSettled);
    EXPECT_FALSE(Manager(*p).isAllShowDown);
    EXPECT_NE(SeatOf(*p, named).bettingState, BettingState::Show);
    EXPECT_NE(SeatOf(*p, onTurn).bettingState, BettingState::Fold);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Requests, HandshakeChecksTest,
    ::testing::Values(Forged{"the host asks a show in the on-turn player's name", 2, Forged::Host,
                             true, "UpdatedRequestShow", false, "is not the sender's"},
                      Forged{"a player off turn asks a show, three still in", 3, Forged::OffTurn,
                             false, "UpdatedRequestShow", false, "does not hold the turn"},
                      Forged{"a player off turn asks a show, two left", 2, Forged::OffTurn, false,
                             "UpdatedRequestShow", false, "does not hold the turn"},
                      Forged{"the player on turn asks a show with three still in", 3,
                             Forged::OnTurn, false, "UpdatedRequestShow", false,
                             "asked with 3 players"},
                      Forged{"a player off turn asks a side show", 3, Forged::OffTurn, false,
                             "RequestSideshow", false, "does not hold the turn"},
                      Forged{"the player on turn asks a side show with two left", 2, Forged::OnTurn,
                             false, "RequestSideshow", false, "asked with 2 players"},
                      Forged{"the player on turn asks a show its chips do not cover", 2,
                             Forged::OnTurn, false, "UpdatedRequestShow", true, "short of"},
                      Forged{"the player on turn asks a side show its chips do not cover", 3,
                             Forged::OnTurn, false, "RequestSideshow", true, "short of"}));

}  // namespace
}  // namespace table::testing

namespace table::testing {
namespace {

namespace paths = scenes::GamePaths;

class HandshakeLapseTest : public TableFixture {};

// An answer that comes after its request has lapsed is refused on every device that got it
// late, the requester's and the host's alike: nobody is packed by it, and the requester plays
// on with its turn.
TEST_F(HandshakeLapseTest, AnAnswerAfterTheLapseIsRefusedEverywhere) {
  Phone& host = AddPhone("host", 5000);
  Phone& b = AddPhone("b", 5000);
  Phone& c = AddPhone("c", 5000);
  Seat();
  ASSERT_TRUE(WaitForTurnOf(b, 30));
  // c, the next seat, is asked but holds its answer (its answer panel is missing for now).
  SideShowHandler& asked = *Manager(c)._sideShowHandler.Get();
  const auto panel = asked.sideShowPanel;
  asked.sideShowPanel = {};
  Manager(b).PlayerShowDown();  // a side show
  ASSERT_TRUE(RunUntil([&] { return SeatOf(host, b).showPending; }, 2));
  group.RunFor(TableRules::kHandshakeTimeout + 0.5);
  for (auto& p : phones)
    EXPECT_FALSE(SeatOf(*p, b).showPending) << p->name;
  // The answer comes now.
  asked.sideShowPanel = panel;
  asked.RespondToSideshow(true, static_cast<int32_t>(b.net->LocalActor()));
  group.RunFor(1.0);
  for (auto& p : phones) {
    SCOPED_TRACE(p->name);
    EXPECT_TRUE(p->device->Log().Contains("PerformSideshow dropped"));
    EXPECT_FALSE(SeatOf(*p, b).showPending);
    EXPECT_NE(SeatOf(*p, b).bettingState, BettingState::SideShow);
    EXPECT_NE(SeatOf(*p, b).bettingState, BettingState::Fold);
    EXPECT_NE(SeatOf(*p, c).bettingState, BettingState::Fold);
  }
  // The requester plays on with its turn.
  ASSERT_TRUE(Own(b).isTurn);
  group.Step();
  EXPECT_TRUE(b.device->Find(paths::kCallControls)->activeSelf());
}

}  // namespace
}  // namespace table::testing
