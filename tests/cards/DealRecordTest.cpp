/*
 * Checks that a signed record of a deal verifies, survives its JSON form, and is refused with an
 * exact reason when it is altered, signed by another key or malformed. MakeDeal supplies a fresh
 * valid deal with its key pair, and the tests then change it, sign it again where needed, and call
 * Check or Parse. An empty string from Check means that the record holds.
 */
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "cards/DealRecord.h"

namespace cards {
namespace {

// The secret key stays beside the record so that a test can sign a changed record again.
struct SignedDeal {
  DealRecord record;
  DealRecord::PublicKey publicKey{};
  DealRecord::SecretKey secretKey{};
};

// Three seats dealt from fresh seeds, the first two hands shown, signed.
SignedDeal MakeDeal() {
  SignedDeal d;
  DealRecord::GenerateKeys(d.publicKey, d.secretKey);
  auto& r = d.record;
  r.room = "table-7";
  r.deal = 12;
  r.seats = {1001, 2001, 3001};
  r.dealerSeed = DealShuffle::FreshSeed();
  r.commitment = DealShuffle::Commit(r.dealerSeed);
  // One seed per seat, in seat order. All must be in place before DealtHand is called, since the
  // deck depends on every seed.
  for (size_t i = 0; i < r.seats.size(); ++i)
    r.playerSeeds.push_back(DealShuffle::FreshSeed());
  // DealtHand takes the position in seats, while shown is keyed by seat id: position 0 is seat
  // 1001.
  r.shown[1001] = r.DealtHand(0);
  r.shown[2001] = r.DealtHand(1);
  // Signed last, because changing a shown hand afterwards makes the signature fail.
  r.Sign(d.secretKey);
  return d;
}

TEST(DealRecordTest, AnHonestDealChecksAndSurvivesItsTextForm) {
  const SignedDeal d = MakeDeal();
  EXPECT_EQ(d.record.Check(&d.publicKey), "");
  std::string error;
  const auto parsed = DealRecord::Parse(d.record.ToJson(), error);
  ASSERT_TRUE(parsed) << error;
  EXPECT_EQ(parsed->Check(&d.publicKey), "");
  // Equal signed texts show that the trip through JSON altered nothing the signature covers.
  EXPECT_EQ(parsed->SignedText(), d.record.SignedText());
}

TEST(DealRecordTest, EveryKindOfTamperingIsCaught) {
  struct Case {
    const char* what;
    std::function<void(SignedDeal&)> tamper;
    const char* reason;
    bool resign;  // a dishonest dealer signs its own forgery
  };
  // All but the first case are signed again, so that the check behind the signature is the one
  // that answers. Replacing the second player's seed is reported for seat 1001, because any seed
  // changes the whole deck and not just that player's cards.
  const std::vector<Case> cases{
      {"a card swapped after signing",
       [](SignedDeal& d) {
         auto& card = d.record.shown[1001][0];
         // Picks pack card 1 if the hand already starts with card 0, so the swap is a real change
         // every time.
         card = card == DealRecord::PackCard(0) ? DealRecord::PackCard(1) : DealRecord::PackCard(0);
       },
       "the signature does not match the record", false},
      {"a card the deck never dealt, signed by the dealer",
       [](SignedDeal& d) {
         auto hand = d.record.shown[1001];
         hand[0] = d.record.DealtHand(2)[0];  // the third seat's card
         d.record.shown[1001] = hand;
       },
       "the hand shown for seat 1001 was not dealt from the deck", true},
      {"a seed other than the committed one", [](SignedDeal& d) { d.record.dealerSeed[0] ^= 1; },
       "the dealer's seed does not match its commitment", true},
      {"a player's seed replaced", [](SignedDeal& d) { d.record.playerSeeds[1][5] ^= 1; },
       "the hand shown for seat 1001 was not dealt from the deck", true},
      {"a hand for a seat not dealt in",
       [](SignedDeal& d) { d.record.shown[9999] = d.record.DealtHand(2); },
       "a hand is shown for seat 9999, which was not dealt in", true},
  };
  for (const auto& c : cases) {
    // A new deal for each case keeps one change from leaking into the next.
    SignedDeal d = MakeDeal();
    c.tamper(d);
    if (c.resign)
      d.record.Sign(d.secretKey);
    EXPECT_EQ(d.record.Check(&d.publicKey), c.reason) << c.what;
  }
}

TEST(DealRecordTest, ARecordSignedByAnotherKeyIsRefusedWhenAKeyIsTrusted) {
  SignedDeal d = MakeDeal();
  DealRecord::PublicKey otherPublic{};
  DealRecord::SecretKey otherSecret{};
  DealRecord::GenerateKeys(otherPublic, otherSecret);
  d.record.Sign(otherSecret);
  // Without a key to compare, Check only asks whether the record agrees with the key it carries.
  EXPECT_EQ(d.record.Check(), "");  // it is a valid record of whoever signed it
  EXPECT_EQ(d.record.Check(&d.publicKey), "signed by another key than the one trusted");
}

TEST(DealRecordTest, MalformedRecordsAreRefusedWithAReason) {
  const std::string good = MakeDeal().record.ToJson();
  // The last case keeps the good text up to the dealer's seed and closes it with a three-character
  // value, so it is still a JSON object of a known version and fails on its fields.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"not json", "not a JSON object"},
      {R"({"version":2})", "unknown record version"},
      {good.substr(0, good.find("\"dealer_seed\"")) + R"("dealer_seed":"abc"})",
       "commitment, dealer seed, key or signature missing or not hex of the right size"},
  };
  for (const auto& [text, reason] : cases) {
    std::string error;
    EXPECT_FALSE(DealRecord::Parse(text, error)) << text;
    EXPECT_EQ(error, reason) << text;
  }
}

}  // namespace
}  // namespace cards
