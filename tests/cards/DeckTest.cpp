/*
 * Tests the shuffle statistically and then the deck that uses it. OrderChiSquare measures how far
 * the orders of a small deck stray from an even spread, and one limit has to pass the real shuffle
 * and fail a biased one. Fixed seeds make the shuffle results repeatable. The deck tests draw a
 * whole pack to its end and check which deck holds a device's slot.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <numeric>

#include "cards/CardDatabase.h"
#include "cards/Deck.h"
#include "cards/Shuffle.h"
#include "platform/engine/Device.h"
#include "platform/engine/DeviceLog.h"
#include "platform/engine/Random.h"

namespace cards {
namespace {

// Pearson's chi-square of how often each order of a small deck comes out of `shuffle`.
template <class Shuffle>
double OrderChiSquare(int deckSize, int rounds, Shuffle shuffle, size_t* ordersSeen) {
  std::map<std::vector<int>, int> counts;
  for (int i = 0; i < rounds; ++i) {
    // Every round starts from the sorted deck, so the counts describe a single shuffle and not a
    // chain of them.
    std::vector<int> deck(static_cast<size_t>(deckSize));
    std::iota(deck.begin(), deck.end(), 0);
    shuffle(deck);
    ++counts[deck];
  }
  // Computes deckSize factorial. It is an int, so the deck may have 12 cards at most; 13! would
  // overflow.
  int orders = 1;
  for (int k = 2; k <= deckSize; ++k)
    orders *= k;
  // For 4 cards and 48,000 rounds this is 48,000 / 24 = 2,000 per order.
  const double expected = static_cast<double>(rounds) / orders;
  double chi = 0;
  for (const auto& [order, n] : counts)
    chi += (n - expected) * (n - expected) / expected;
  // An order with count 0 is not in the map, yet adds (0 - expected)^2 / expected = expected. At
  // 2,000 each, a single missing order already exceeds the limit.
  chi += (orders - static_cast<int>(counts.size())) * expected;  // orders never seen
  *ordersSeen = counts.size();
  return chi;
}

// 4 cards have 4! = 24 orders: 23 degrees of freedom, whose 0.1 % critical value is 49.73.
constexpr double kChiSquare23At001 = 49.73;

TEST(ShuffleTest, EveryOrderOfFourCardsIsEquallyLikely) {
  platform::SeededRandom random(20240607);
  size_t seen = 0;
  const double chi = OrderChiSquare(
      4, 48000, [&](std::vector<int>& d) { FisherYatesShuffle(d, random); }, &seen);
  EXPECT_EQ(seen, 24u);
  EXPECT_LT(chi, kChiSquare23At001);
}

TEST(ShuffleTest, TheUniformityCheckCatchesABiasedShuffle) {
  // Swapping with any position at every step (the classic mistake) favours some orders; the
  // same check must reject it, or it would not be worth having.
  platform::SeededRandom random(20240607);
  size_t seen = 0;
  const double chi = OrderChiSquare(
      4, 48000,
      [&](std::vector<int>& d) {
        // Four steps with four choices give 4^4 = 256 equally likely paths. 256 is not a multiple
        // of 24, so the orders cannot all be equally likely.
        for (size_t i = 0; i < d.size(); ++i)
          std::swap(d[i], d[static_cast<size_t>(random.Range(0, static_cast<int>(d.size())))]);
      },
      &seen);
  EXPECT_GT(chi, kChiSquare23At001);
}

TEST(ShuffleTest, ShortDecksAreLeftUnchangedAndNothingIsLost) {
  platform::SeededRandom random(7);
  std::vector<int> none, one{42};
  FisherYatesShuffle(none, random);
  FisherYatesShuffle(one, random);
  EXPECT_TRUE(none.empty());
  EXPECT_EQ(one, std::vector<int>{42});

  std::vector<int> deck(52);
  std::iota(deck.begin(), deck.end(), 0);
  FisherYatesShuffle(deck, random);
  std::vector<int> sorted = deck;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> expected(52);
  std::iota(expected.begin(), expected.end(), 0);
  EXPECT_EQ(sorted, expected);
  // An unchanged order is possible in principle for a fair shuffle; the fixed seed keeps this
  // check from failing at random.
  EXPECT_NE(deck, expected);
}

TEST(DeckTest, DrawsEveryCardOnceThenNone) {
  platform::SeededRandom random(3);
  platform::DeviceLog log;
  Deck deck(random, log);
  const CardDatabase db = CardDatabase::Standard();
  deck.InitializeDeck(db);
  ASSERT_EQ(deck.cardsInDeck.size(), 52u);
  EXPECT_NE(deck.cardsInDeck, db.cards);  // shuffled
  // Kept before drawing, because DrawCard takes the card out of the deck.
  const CardPtr top = deck.cardsInDeck.front();
  EXPECT_EQ(deck.DrawCard(), top);
  EXPECT_EQ(log.Count(platform::DeviceLog::Level::Info, "the Drawn Card " + top->cardName), 1);
  // Starts at 1 for the draw above. The loop adds 51 more and stops when DrawCard returns null on
  // the empty deck.
  int drawn = 1;
  while (deck.DrawCard())
    ++drawn;
  EXPECT_EQ(drawn, 52);
  EXPECT_TRUE(deck.cardsInDeck.empty());
}

TEST(DeckTest, FirstDeckLoadedOnADeviceKeepsTheSlot) {
  platform::Device device;
  Deck first(device.GetRandom(), device.Log()), second(device.GetRandom(), device.Log());
  first.OnLoad(device);
  second.OnLoad(device);
  // Loading the second deck must not replace the first.
  EXPECT_EQ(Deck::Instance.Get(device), &first);
}

}  // namespace
}  // namespace cards
