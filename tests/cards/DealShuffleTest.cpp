#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

#include "cards/DealShuffle.h"

namespace cards {
namespace {

DealShuffle::Seed SeedOf(uint8_t fill) {
  DealShuffle::Seed seed;
  seed.fill(fill);
  return seed;
}

TEST(DealShuffleTest, OrderIsAPermutationFixedByItsSeeds) {
  const std::vector<DealShuffle::Seed> players{SeedOf(2), SeedOf(3)};
  const auto order = DealShuffle::Order(SeedOf(1), players);
  std::vector<int> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int> identity(52);
  std::iota(identity.begin(), identity.end(), 0);
  EXPECT_EQ(sorted, identity);
  EXPECT_EQ(DealShuffle::Order(SeedOf(1), players), order);
  // Pinned so that every build deals the same deck from the same seeds: a phone on an older build
  // checks the deck of a newer dealer byte for byte.
  const std::vector<int> firstTen(order.begin(), order.begin() + 10);
  EXPECT_EQ(firstTen, (std::vector<int>{29, 31, 34, 10, 17, 21, 43, 39, 47, 51}));
}

TEST(DealShuffleTest, EverySeedAndItsPlaceChangeTheDeck) {
  const auto base = DealShuffle::Order(SeedOf(1), std::vector{SeedOf(2), SeedOf(3)});
  DealShuffle::Seed flipped = SeedOf(3);
  flipped[31] ^= 1;
  const std::vector<std::vector<int>> others{
      DealShuffle::Order(SeedOf(9), std::vector{SeedOf(2), SeedOf(3)}),  // the dealer's seed
      DealShuffle::Order(SeedOf(1), std::vector{SeedOf(2), flipped}),    // one bit of a player's
      DealShuffle::Order(SeedOf(1), std::vector{SeedOf(3), SeedOf(2)}),  // seat order
      DealShuffle::Order(SeedOf(1), std::vector{SeedOf(2)}),             // a player left out
  };
  for (const auto& other : others)
    EXPECT_NE(other, base);
}

TEST(DealShuffleTest, CommitmentMatchesOnlyItsOwnSeed) {
  const auto seed = DealShuffle::FreshSeed();
  const auto commitment = DealShuffle::Commit(seed);
  EXPECT_TRUE(DealShuffle::Matches(seed, commitment));
  auto other = seed;
  other[0] ^= 0x80;
  EXPECT_FALSE(DealShuffle::Matches(other, commitment));
  EXPECT_NE(DealShuffle::FreshSeed(), seed);
}

// Where the first card lands over 52,000 decks from counted seeds: each of the 52 cards should
// come first about 1,000 times. The inputs are fixed, so the figure is too; the bound is the
// chi-square value with 51 degrees of freedom that a fair shuffle passes at p = 1e-6 (about 112).
// A shuffle that never leaves a card where it is, or that skips its last swap, scores over 1,000.
TEST(DealShuffleTest, FirstCardIsSpreadEvenly) {
  constexpr int kDecks = 52000;
  std::vector<int> firsts(52, 0);
  for (int i = 0; i < kDecks; ++i) {
    DealShuffle::Seed seed{};
    for (int b = 0; b < 4; ++b)
      seed[static_cast<size_t>(b)] = static_cast<uint8_t>(i >> (8 * b));
    ++firsts[static_cast<size_t>(DealShuffle::Order(seed, {})[0])];
  }
  const double expected = kDecks / 52.0;
  double chi2 = 0;
  for (int count : firsts)
    chi2 += (count - expected) * (count - expected) / expected;
  EXPECT_LT(chi2, 112.0);
}

}  // namespace
}  // namespace cards
