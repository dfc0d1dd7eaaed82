#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace cards {

// A deck order nobody at the table can choose: the dealer commits to a seed of its own before the
// deal, every player dealt in adds a seed of its own after seeing that commitment, and the order
// is a Fisher-Yates shuffle driven by a keyed stream of all of them. Once the dealer reveals its
// seed, anyone can recompute the deck and check it against the commitment and the cards shown.
// Devices of different builds must agree on every byte, so the derivation below is fixed; a test
// pins its output.
class DealShuffle {
 public:
  static constexpr size_t kSeedBytes = 32;
  using Seed = std::array<uint8_t, kSeedBytes>;
  using Commitment = std::array<uint8_t, 32>;

  // 256 bits from the operating system's cryptographic source.
  static Seed FreshSeed();
  // A hash of the seed; reveals nothing about it until the seed itself is shown.
  static Commitment Commit(const Seed& seed);
  static bool Matches(const Seed& seed, const Commitment& commitment);

  // The order of a pack of `cards` cards (a permutation of 0 .. cards-1: position -> card index)
  // from the dealer's seed and the players' seeds in seat order. Any change to any seed, or to
  // their order, gives an unrelated deck.
  static std::vector<int> Order(const Seed& dealer, std::span<const Seed> players, int cards = 52);
};

}  // namespace cards
