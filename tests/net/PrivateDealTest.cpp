#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>

#include "cards/DealRecord.h"
#include "cards/HandEvaluator.h"
#include "platform/net/PrivateDealClient.h"
#include "platform/net/PrivateDealText.h"
#include "platform/net/PrivateDealer.h"
#include "platform/net/RoomCodec.h"
#include "platform/net/RoomCore.h"

namespace platform::net {
namespace {

// Three devices in one private room on the room service itself, each with its own side of the
// deals. What the service sends waits in each device's queue until Pump hands it over, as a
// transport would; what a device sends goes straight to the service.
class PrivateTable : public ::testing::Test, public RoomCoreSink {
 protected:
  struct Phone {
    ClientId id = 0;
    std::unique_ptr<PrivateDealClient> deals;
    std::deque<ServiceMessage> inbox;
    std::vector<std::string> warnings;
    std::vector<std::string> refusals;
  };

  void Deliver(ClientId to, ServiceMessage message) override {
    phones_.at(to).inbox.push_back(std::move(message));
  }

  void SetUp() override {
    for (ClientId id : {1u, 2u, 3u}) {
      Phone& p = phones_[id];
      p.id = id;
      p.deals = std::make_unique<PrivateDealClient>(
          [this, id](ClientMessage m) { core_.Handle(id, std::move(m)); },
          [&p](const std::string& w) { p.warnings.push_back(w); });
      p.deals->keepInbox = true;
      core_.AddClient(id);
      core_.Handle(id, ConnectRequest{});
    }
    RoomOptions options;
    options.customProperties.Set(kPrivateRoomKey, true);
    options.lobbyProperties = {kPrivateRoomKey};
    core_.Handle(1, CreateRoomRequest{"R", options});
    core_.Handle(2, JoinRoomRequest{"R"});
    core_.Handle(3, JoinRoomRequest{"R"});
    Pump();
    for (auto& [id, p] : phones_)
      p.deals->Clear();  // nothing of the joins is a deal's
  }

  // Hands every waiting message to its device until none is left.
  void Pump() {
    for (bool any = true; any;) {
      any = false;
      for (auto& [id, p] : phones_)
        while (!p.inbox.empty()) {
          ServiceMessage m = std::move(p.inbox.front());
          p.inbox.pop_front();
          if (const auto* r = std::get_if<RequestRefused>(&m))
            p.refusals.push_back(r->message);
          p.deals->Apply(m, "R", static_cast<ActorNumber>(id));
          any = true;
        }
    }
  }
  void Tick(double now) {
    core_.FlushLobby(now);
    Pump();
  }

  PrivateDealClient& Deals(ClientId id) { return *phones_.at(id).deals; }
  PrivateDealer& Dealer() { return *core_.DealerOf("R"); }
  // Seat ids of the three players' first objects.
  static constexpr int32_t kSeat1 = 1001, kSeat2 = 2001, kSeat3 = 3001;

  // The encoding of a hand as it would sit in any message (length, then the three indices).
  static bool HoldsHand(const std::vector<Bytes>& inbox, const Bytes& hand) {
    const Bytes pattern{3, hand[0], hand[1], hand[2]};
    return std::any_of(inbox.begin(), inbox.end(), [&](const Bytes& m) {
      return std::search(m.begin(), m.end(), pattern.begin(), pattern.end()) != m.end();
    });
  }

  RoomCore core_{*this};
  std::map<ClientId, Phone> phones_;
};

TEST_F(PrivateTable, EachDeviceHoldsOnlyItsOwnCardsUntilAShowAndVerifiesTheDeckAfter) {
  Deals(1).Start({kSeat1, kSeat2, kSeat3});
  Pump();
  const auto* deal = Deals(1).Current();
  ASSERT_NE(deal, nullptr);
  ASSERT_TRUE(deal->dealt);
  std::map<int32_t, Bytes> hands;
  for (int32_t seat : {kSeat1, kSeat2, kSeat3})
    hands[seat] = Dealer().HandOf(seat);
  for (ClientId id : {1u, 2u, 3u}) {
    const auto* d = Deals(id).Current();
    const int32_t own = static_cast<int32_t>(id) * 1000 + 1;
    EXPECT_EQ(d->dealtSeats, (std::vector<int32_t>{kSeat1, kSeat2, kSeat3}));
    EXPECT_EQ(d->mySeat, own);
    EXPECT_EQ(d->myCards, hands[own]);
    // A device that dumps everything it was ever sent finds no other seat's hand in it.
    for (const auto& [seat, hand] : hands)
      EXPECT_EQ(HoldsHand(Deals(id).Inbox(), hand), seat == own) << "device " << id;
  }

  // A side show shows the two hands to its two players only.
  Deals(2).Compare(deal->number, PrivateCompareKind::SideShow, kSeat2, kSeat1);
  Pump();
  EXPECT_TRUE(HoldsHand(Deals(1).Inbox(), hands[kSeat2]));
  EXPECT_TRUE(HoldsHand(Deals(2).Inbox(), hands[kSeat1]));
  EXPECT_FALSE(HoldsHand(Deals(3).Inbox(), hands[kSeat1]));
  EXPECT_FALSE(HoldsHand(Deals(3).Inbox(), hands[kSeat2]));
  const auto* side = Deals(3).VerdictOf(deal->number, PrivateCompareKind::SideShow, kSeat1, kSeat2);
  ASSERT_NE(side, nullptr);  // the third device learns the loser, not the cards
  EXPECT_TRUE(side->hands.empty());
  // The two players get the dealer's rank records of the two hands; the third, none.
  const auto recordOf = [&hands](int32_t seat) {
    const Bytes& h = hands[seat];
    return cards::HandEvaluator::FormatRankRecord(cards::HandEvaluator::Evaluate(
        {cards::DealRecord::PackCard(h[0]), cards::DealRecord::PackCard(h[1]),
         cards::DealRecord::PackCard(h[2])}));
  };
  for (ClientId id : {1u, 2u})
    EXPECT_EQ(
        Deals(id).Current()->ranks,
        (std::map<int32_t, std::string>{{kSeat1, recordOf(kSeat1)}, {kSeat2, recordOf(kSeat2)}}))
        << "device " << id;
  EXPECT_TRUE(Deals(3).Current()->ranks.empty());
  const int32_t sideWinner = side->winner;

  Deals(1).Finish(deal->number, {kSeat1, kSeat2, kSeat3});
  Pump();
  for (ClientId id : {1u, 2u, 3u}) {
    const auto* d = Deals(id).Current();
    EXPECT_EQ(d->check, PrivateDealClient::Check::Verified) << d->failure;
    EXPECT_TRUE(phones_.at(id).warnings.empty());
    // Every hand the dealer sent, shown in play or not, has been held against the deck.
    EXPECT_EQ(d->handsChecked, (std::set<int32_t>{kSeat1, kSeat2, kSeat3})) << "device " << id;
    // The final check compares the side show's winner with the third seat, never its loser.
    const auto* final = Deals(id).VerdictOf(d->number, PrivateCompareKind::Final);
    ASSERT_NE(final, nullptr);
    EXPECT_EQ(final->seats, (sideWinner == kSeat1 ? std::vector<int32_t>{kSeat1, kSeat3}
                                                  : std::vector<int32_t>{kSeat2, kSeat3}));
    for (int32_t seat : final->seats)
      EXPECT_EQ(d->ranks.at(seat), recordOf(seat)) << "device " << id;
    // From the reveal alone the device recomputes every hand of the deal.
    std::string error;
    const auto record = cards::DealRecord::Parse(d->record, error);
    ASSERT_TRUE(record) << error;
    EXPECT_EQ(record->Check(), "");
    for (size_t i = 0; i < record->seats.size(); ++i) {
      const auto hand = record->DealtHand(i);
      const Bytes& dealt = hands[record->seats[i]];
      for (size_t c = 0; c < 3; ++c)
        EXPECT_EQ(hand[c], cards::DealRecord::PackCard(dealt[c]));
    }
  }
}

TEST_F(PrivateTable, ADealerThatChangesACardAfterItsCommitmentIsCaughtOnEveryDevice) {
  // The first card of the deck is seat 1's: put another card there once the seeds are in.
  Dealer().TamperForTest(0, 51);
  Deals(1).Start({kSeat1, kSeat2, kSeat3});
  Pump();
  const int32_t deal = Deals(1).Current()->number;
  Deals(1).Finish(deal, {kSeat1, kSeat2, kSeat3});
  Pump();
  for (ClientId id : {1u, 2u, 3u}) {
    const auto* d = Deals(id).Find(deal);
    EXPECT_EQ(d->check, PrivateDealClient::Check::Failed) << "device " << id;
    ASSERT_EQ(phones_.at(id).warnings.size(), 1u);
    EXPECT_NE(phones_.at(id).warnings[0].find("failed its check"), std::string::npos);
    EXPECT_FALSE(d->record.empty());  // the revealed values stay with the failure
  }
}

// The changed card sits in a hand nobody shows: its seat folds, and the final check compares
// the other two. The devices that never saw the hand still catch it, from the signed hand its
// own device hands round once the seeds are out.
TEST_F(PrivateTable, ADealerThatChangesAHandNeverShownIsCaughtOnEveryDevice) {
  // With three seats the deck's third card is seat 3's first.
  Dealer().TamperForTest(2, 51);
  Deals(1).Start({kSeat1, kSeat2, kSeat3});
  Pump();
  const int32_t deal = Deals(1).Current()->number;
  Deals(1).Finish(deal, {kSeat1, kSeat2});
  Pump();
  for (ClientId id : {1u, 2u, 3u}) {
    const auto* d = Deals(id).Find(deal);
    EXPECT_EQ(d->check, PrivateDealClient::Check::Failed) << "device " << id;
    ASSERT_EQ(phones_.at(id).warnings.size(), 1u) << "device " << id;
    EXPECT_NE(phones_.at(id).warnings[0].find("failed its check"), std::string::npos);
    if (id != 3) {
      EXPECT_NE(d->failure.find("sent seat 3001"), std::string::npos) << d->failure;
    }
  }
}

// A device cannot frame the dealer: a hand it makes up is refused by the dealer, and one that
// reaches a device anyway without the dealer's signature is ignored there, with a warning.
TEST_F(PrivateTable, AHandTheDealerDidNotSendIsNotHeldAgainstIt) {
  Deals(1).Start({kSeat1, kSeat2, kSeat3});
  Pump();
  const int32_t deal = Deals(1).Current()->number;
  Deals(1).Finish(deal, {kSeat1, kSeat2, kSeat3});
  Pump();
  const Bytes signature = Deals(3).Find(deal)->mySignature;
  Bytes madeUp = Deals(3).Find(deal)->myCards;
  madeUp[0] = static_cast<uint8_t>((madeUp[0] + 1) % 52);
  core_.Handle(3, PrivateDealHandProof{deal, kSeat3, madeUp, signature});
  core_.Handle(3, PrivateDealHandProof{deal, kSeat1, Deals(1).Find(deal)->myCards,
                                       Deals(1).Find(deal)->mySignature});
  Pump();
  ASSERT_EQ(phones_.at(3).refusals.size(), 2u);
  EXPECT_NE(phones_.at(3).refusals[0].find("not one the dealer sent"), std::string::npos);
  EXPECT_NE(phones_.at(3).refusals[1].find("its own seat"), std::string::npos);
  Deals(1).Apply(PrivateDealHandShown{3, deal, kSeat3, madeUp, signature}, "R", 1);
  EXPECT_EQ(Deals(1).Find(deal)->check, PrivateDealClient::Check::Verified);
  ASSERT_EQ(phones_.at(1).warnings.size(), 1u);
  EXPECT_NE(phones_.at(1).warnings[0].find("not signed by the dealer"), std::string::npos);
}

// A device of the protocol before signed hands plays a private table beside this build's: it
// gets its cards unsigned and no one's hands, and since it shows nothing, its hand is checked by
// itself alone; the others verify what they can.
TEST_F(PrivateTable, AnOlderDeviceAtThePrivateTablePlaysWithoutSignedHands) {
  Phone& old = phones_[4];
  old.id = 4;
  old.deals = std::make_unique<PrivateDealClient>(
      [this](ClientMessage m) { core_.Handle(4, std::move(m)); },
      [&old](const std::string& w) { old.warnings.push_back(w); });
  core_.AddClient(4, LobbyForm::Changes, /*privateDeals=*/true, /*handProofs=*/false);
  core_.Handle(4, ConnectRequest{});
  core_.Handle(4, JoinRoomRequest{"R"});
  Pump();
  old.deals->Clear();
  constexpr int32_t kSeat4 = 4001;
  Deals(1).Start({kSeat1, kSeat2, kSeat3, kSeat4});
  Pump();
  const int32_t deal = Deals(1).Current()->number;
  ASSERT_EQ(Deals(4).Find(deal)->myCards.size(), 3u);
  EXPECT_TRUE(Deals(4).Find(deal)->mySignature.empty());
  core_.Handle(4, PrivateDealHandProof{deal, kSeat4, Deals(4).Find(deal)->myCards, Bytes(64)});
  Deals(1).Finish(deal, {kSeat1, kSeat2, kSeat3, kSeat4});
  Pump();
  ASSERT_EQ(old.refusals.size(), 1u);
  for (ClientId id : {1u, 2u, 3u, 4u}) {
    const auto* d = Deals(id).Find(deal);
    EXPECT_EQ(d->check, PrivateDealClient::Check::Verified) << "device " << id << d->failure;
    EXPECT_EQ(d->handsChecked.size(), id == 4 ? 1u : 3u) << "device " << id;
    EXPECT_EQ(d->handsChecked.count(kSeat4), id == 4 ? 1u : 0u) << "device " << id;
    // The final check shows all four hands; their rank records go to the devices that read them.
    EXPECT_EQ(d->ranks.size(), id == 4 ? 0u : 4u) << "device " << id;
  }
}

// What a private deal costs in round trips is counted on the device that asked, from its
// request to the dealer's answer: the host's start to its cards and its end to the final check,
// a player's comparison to its verdict; nobody else waited.
TEST_F(PrivateTable, TheWaitsOnTheDealerAreCountedWhereTheyWereAsked) {
  double now = 0;
  for (ClientId id : {1u, 2u, 3u})
    Deals(id).clock = [&now] { return now; };
  Deals(1).Start({kSeat1, kSeat2, kSeat3});
  now = 0.25;
  Pump();
  const int32_t deal = Deals(1).Current()->number;
  now = 1;
  Deals(2).Compare(deal, PrivateCompareKind::SideShow, kSeat2, kSeat3);
  now = 1.5;
  Pump();
  now = 2;
  Deals(1).Finish(deal, {kSeat1, kSeat2, kSeat3});
  now = 3;
  Pump();
  EXPECT_DOUBLE_EQ(Deals(1).Find(deal)->dealerWait, 0.25 + 1.0);
  EXPECT_DOUBLE_EQ(Deals(2).Find(deal)->dealerWait, 0.5);
  EXPECT_DOUBLE_EQ(Deals(3).Find(deal)->dealerWait, 0.0);
}

TEST_F(PrivateTable, ASeatWhoseSeedIsLateIsLeftOutAndItsLateSeedRefused) {
  Deals(3).autoSeed = false;
  Deals(1).Start({kSeat1, kSeat2, kSeat3});
  Tick(0.0);
  const int32_t deal = Deals(1).Current()->number;
  EXPECT_FALSE(Deals(1).Current()->dealt);  // still waiting for seat 3
  Tick(kPrivateSeedTimeout + 0.1);
  for (ClientId id : {1u, 2u, 3u})
    EXPECT_EQ(Deals(id).Current()->dealtSeats, (std::vector<int32_t>{kSeat1, kSeat2}));
  EXPECT_EQ(Deals(3).Current()->mySeat, 0);
  EXPECT_TRUE(Deals(3).Current()->myCards.empty());
  Deals(3).SendSeed(deal);  // this build's device does not send once dealt; a modified one does
  core_.Handle(3, PrivateDealSeed{deal, Bytes(32, 5)});
  Pump();
  ASSERT_EQ(phones_.at(3).refusals.size(), 1u);
  EXPECT_NE(phones_.at(3).refusals[0].find("late"), std::string::npos);
  // A left-out seat cannot be compared either.
  Deals(3).Compare(deal, PrivateCompareKind::Show, kSeat3, kSeat1);
  Pump();
  EXPECT_EQ(phones_.at(3).refusals.size(), 2u);
  Deals(1).Finish(deal, {kSeat1, kSeat2, kSeat3});
  Pump();
  for (ClientId id : {1u, 2u, 3u})
    EXPECT_EQ(Deals(id).Find(deal)->check, PrivateDealClient::Check::Verified);
}

TEST_F(PrivateTable, APlayerWhoLeavesOwingASeedIsNotWaitedFor) {
  Deals(3).autoSeed = false;
  Deals(1).Start({kSeat1, kSeat2, kSeat3});
  Pump();
  core_.RemoveClient(3);
  phones_.at(3).inbox.clear();
  Pump();
  EXPECT_EQ(Deals(1).Current()->dealtSeats, (std::vector<int32_t>{kSeat1, kSeat2}));
}

TEST_F(PrivateTable, RequestsOutsideTheDealersRulesAreRefused) {
  Deals(1).Start({kSeat1, kSeat2, kSeat3});
  Pump();
  const int32_t deal = Deals(1).Current()->number;
  struct Case {
    const char* what;
    ClientId from;
    ClientMessage message;
  };
  const std::vector<Case> cases = {
      {"a start from a player who is not the master", 2, PrivateDealStart{{kSeat1, kSeat2}}},
      {"a start naming a seat of nobody in the room", 1, PrivateDealStart{{kSeat1, 9001}}},
      {"a start with two seats of one player", 1, PrivateDealStart{{kSeat1, 1002}}},
      {"a comparison asked by a third player", 3,
       PrivateDealCompare{deal, static_cast<int32_t>(PrivateCompareKind::Show), kSeat1, kSeat2}},
      {"a comparison of an earlier deal", 1,
       PrivateDealCompare{deal - 1, static_cast<int32_t>(PrivateCompareKind::Show), kSeat1,
                          kSeat2}},
      {"a second seed", 1, PrivateDealSeed{deal, Bytes(32, 7)}},
      {"an end from a player who is not the master", 2, PrivateDealFinish{deal, {kSeat2}}},
      {"a hand shown while its deal is played", 1,
       PrivateDealHandProof{deal, kSeat1, Deals(1).Current()->myCards,
                            Deals(1).Current()->mySignature}},
  };
  for (const auto& c : cases) {
    auto& refusals = phones_.at(c.from).refusals;
    const size_t before = refusals.size();
    core_.Handle(c.from, ClientMessage{c.message});
    Pump();
    EXPECT_EQ(refusals.size(), before + 1) << c.what;
  }
  // A pair is compared once; after a show nothing more is.
  Deals(1).Compare(deal, PrivateCompareKind::Show, kSeat1, kSeat2);
  Deals(2).Compare(deal, PrivateCompareKind::Show, kSeat2, kSeat1);
  Deals(3).Compare(deal, PrivateCompareKind::SideShow, kSeat3, kSeat1);
  Pump();
  EXPECT_EQ(phones_.at(2).refusals.size(), 3u);  // two from the table above
  EXPECT_EQ(phones_.at(3).refusals.size(), 2u);
  // Still, the deal verifies: refusals change nothing.
  Deals(1).Finish(deal, {kSeat1, kSeat2});
  Pump();
  EXPECT_EQ(Deals(3).Find(deal)->check, PrivateDealClient::Check::Verified);
}

TEST_F(PrivateTable, AForgedVerdictFailsTheCheck) {
  Deals(1).Start({kSeat1, kSeat2, kSeat3});
  Pump();
  const int32_t deal = Deals(1).Current()->number;
  // A verdict that did not come from the dealer's key (signed by another) is refused on sight.
  PrivateDealVerdict forged;
  forged.deal = deal;
  forged.kind = static_cast<int32_t>(PrivateCompareKind::Show);
  forged.seats = {kSeat1, kSeat2};
  forged.hands = {{kSeat1, Dealer().HandOf(kSeat1)}, {kSeat2, Dealer().HandOf(kSeat2)}};
  forged.winner = kSeat1;
  const auto other = PrivateDealKey::Generate();
  forged.signature = PrivateDealText::Sign(
      PrivateDealText::Verdict("R", deal, forged.kind, forged.seats, forged.winner, forged.hands),
      other.secretKey.data());
  Deals(3).Apply(forged, "R", 3);
  EXPECT_EQ(Deals(3).VerdictOf(deal, PrivateCompareKind::Show), nullptr);
  EXPECT_EQ(Deals(3).Current()->check, PrivateDealClient::Check::Failed);
}

// The dealer's rank records are held to the hands they go with: one that another hand would
// give fails the check, and one for a verdict the device never saw the hands of is not taken.
TEST_F(PrivateTable, ARankRecordThatIsNotItsHandsFailsTheCheck) {
  Deals(1).Start({kSeat1, kSeat2, kSeat3});
  Pump();
  const int32_t deal = Deals(1).Current()->number;
  Deals(1).Compare(deal, PrivateCompareKind::SideShow, kSeat1, kSeat2);
  Pump();
  const auto sign = [&](PrivateDealRanks r) {
    r.signature =
        PrivateDealText::Sign(PrivateDealText::Ranks("R", r.deal, r.kind, r.seats, r.ranks),
                              core_.DealKey().secretKey.data());
    return r;
  };
  const int32_t kind = static_cast<int32_t>(PrivateCompareKind::SideShow);
  const std::string trail = "Rank: Trail, Top: Ace, Kicker: Ace, Flop: Ace";
  Deals(3).Apply(sign({deal, kind, {kSeat1, kSeat2}, {{kSeat1, trail}}, {}}), "R", 3);
  EXPECT_TRUE(Deals(3).Current()->ranks.empty());
  EXPECT_EQ(Deals(3).Current()->check, PrivateDealClient::Check::Pending);
  const std::string before = Deals(1).Current()->ranks.at(kSeat1);
  const std::string lie =
      before == trail ? "Rank: HighCard, Top: Five, Kicker: Three, Flop: Two" : trail;
  Deals(1).Apply(sign({deal, kind, {kSeat1, kSeat2}, {{kSeat1, lie}}, {}}), "R", 1);
  EXPECT_EQ(Deals(1).Current()->check, PrivateDealClient::Check::Failed);
  EXPECT_EQ(Deals(1).Current()->ranks.at(kSeat1), before);
}

TEST_F(PrivateTable, OnlyDevicesThatSpeakPrivateDealsSitAtAPrivateTable) {
  core_.AddClient(9, LobbyForm::Changes, /*privateDeals=*/false);
  phones_[9].deals =
      std::make_unique<PrivateDealClient>([](ClientMessage) {}, [](const std::string&) {});
  core_.Handle(9, ConnectRequest{});
  core_.Handle(9, JoinRoomRequest{"R"});
  RoomOptions options;
  options.customProperties.Set(kPrivateRoomKey, true);
  core_.Handle(9, CreateRoomRequest{"P", options});
  // The same device sits at a table its host deals, where dealing messages are refused.
  core_.Handle(9, CreateRoomRequest{"S", {}});
  core_.Handle(9, PrivateDealStart{{9001, 1001}});
  std::vector<std::string> failures;
  for (const auto& m : phones_[9].inbox) {
    if (const auto* f = std::get_if<JoinRoomFailed>(&m))
      failures.push_back(f->message);
    if (const auto* f = std::get_if<CreateRoomFailed>(&m))
      failures.push_back(f->message);
    if (const auto* f = std::get_if<RequestRefused>(&m))
      failures.push_back(f->message);
  }
  ASSERT_EQ(failures.size(), 3u);
  EXPECT_EQ(failures[0], kPrivateTooOld);
  EXPECT_EQ(failures[1], kPrivateTooOld);
  EXPECT_NE(failures[2].find("not a private table"), std::string::npos);
  EXPECT_FALSE(core_.HasRoom("P"));
  EXPECT_EQ(core_.DealerOf("S"), nullptr);
}

}  // namespace
}  // namespace platform::net

namespace platform::net {
namespace {

TEST(PrivateDealKeyTest, MadeOnceForTheOwnerAndReadBackTheSame) {
  char dir[] = "/tmp/dealkeyXXXXXX";
  ASSERT_NE(::mkdtemp(dir), nullptr);
  const std::string path = std::string(dir) + "/relay-deal.key";
  std::string error;
  const auto made = PrivateDealKey::LoadOrCreate(path, error);
  ASSERT_TRUE(made) << error;
  struct stat info {};
  ASSERT_EQ(::stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  const auto again = PrivateDealKey::LoadOrCreate(path, error);
  ASSERT_TRUE(again) << error;
  EXPECT_EQ(again->publicKey, made->publicKey);
  EXPECT_EQ(again->secretKey, made->secretKey);

  const std::string bad = std::string(dir) + "/bad.key";
  { std::ofstream(bad) << "not a key\n"; }
  EXPECT_FALSE(PrivateDealKey::LoadOrCreate(bad, error));
  EXPECT_NE(error.find("does not hold a key"), std::string::npos);
  EXPECT_FALSE(PrivateDealKey::LoadOrCreate(std::string(dir) + "/no/such/dir/k", error));
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace platform::net
