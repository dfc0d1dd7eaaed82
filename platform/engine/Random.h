#pragma once

#include <cstdint>

namespace platform {

// Uniform random integers for the game (deck shuffle, room numbers).
class Random {
 public:
  virtual ~Random() = default;
  // Uniform integer k with minInclusive <= k < maxExclusive; minInclusive when the range is empty.
  virtual int Range(int minInclusive, int maxExclusive) = 0;
};

// Deterministic source for tests and simulations: the same seed gives the same sequence on
// every platform (xoshiro256** with rejection sampling, no standard-library distributions).
class SeededRandom final : public Random {
 public:
  explicit SeededRandom(uint64_t seed);
  int Range(int minInclusive, int maxExclusive) override;
  uint64_t Next();

 private:
  uint64_t s_[4];
};

// Cryptographic source for the app: real money depends on the shuffle being unpredictable.
class CryptoRandom final : public Random {
 public:
  CryptoRandom();
  int Range(int minInclusive, int maxExclusive) override;
};

}  // namespace platform
