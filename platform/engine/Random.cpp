/*
 * Supplies uniform integers from two sources: a seeded generator that repeats its sequence, and
 * libsodium. Both Range methods widen the bounds to 64 bits, draw an offset below the span without
 * modulo bias, and add it to the minimum.
 */
#include "platform/engine/Random.h"

#include <sodium.h>

#include <cstdlib>

namespace platform {
namespace {
uint64_t SplitMix(uint64_t& x) {
  uint64_t z = (x += 0x9E3779B97F4A7C15ULL);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
  return z ^ (z >> 31);
}
uint64_t Rotl(uint64_t x, int k) {
  return (x << k) | (x >> (64 - k));
}
}  // namespace

SeededRandom::SeededRandom(uint64_t seed) {
  // SplitMix takes the seed by reference and advances it, so the four words differ; an all-zero
  // state, which would yield zeros forever, cannot arise even from seed 0.
  for (auto& s : s_)
    s = SplitMix(seed);
}

uint64_t SeededRandom::Next() {
  const uint64_t result = Rotl(s_[1] * 5, 7) * 9;
  const uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = Rotl(s_[3], 45);
  return result;
}

int SeededRandom::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive)
    return minInclusive;
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
  // Reject the top partial block so every value is equally likely.
  const uint64_t limit = UINT64_MAX - (UINT64_MAX % span);
  uint64_t r;
  do {
    r = Next();
  } while (r >= limit);
  return static_cast<int>(minInclusive + static_cast<int64_t>(r % span));
}

CryptoRandom::CryptoRandom() {
  // A repeated sodium_init returns 1, so only negative results abort.
  if (sodium_init() < 0)
    std::abort();  // no safe way to deal cards without a random source
}

int CryptoRandom::Range(int minInclusive, int maxExclusive) {
  if (maxExclusive <= minInclusive)
    return minInclusive;
  // The widest int range gives 2^32 - 1, which still fits the uint32_t cast.
  const uint64_t span = static_cast<uint64_t>(static_cast<int64_t>(maxExclusive) - minInclusive);
  return static_cast<int>(minInclusive +
                          static_cast<int64_t>(randombytes_uniform(static_cast<uint32_t>(span))));
}

}  // namespace platform
