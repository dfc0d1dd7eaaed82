#include "cards/DealShuffle.h"

#include <sodium.h>

#include <cstdlib>
#include <cstring>
#include <string_view>

namespace cards {
namespace {

// Domain tags keep a commitment from ever being mistaken for a shuffle key, and leave room for a
// later scheme under another tag.
constexpr std::string_view kCommitTag = "threecard deal commitment v1";
constexpr std::string_view kKeyTag = "threecard deal shuffle key v1";

void EnsureSodium() {
  static const bool ready = sodium_init() >= 0;
  if (!ready)
    std::abort();  // no cryptographic source: nothing may be dealt
}

void Update(crypto_generichash_state& state, const void* data, size_t size) {
  crypto_generichash_update(&state, static_cast<const unsigned char*>(data), size);
}

void UpdateLength(crypto_generichash_state& state, uint32_t value) {
  const unsigned char bytes[4] = {
      static_cast<unsigned char>(value), static_cast<unsigned char>(value >> 8),
      static_cast<unsigned char>(value >> 16), static_cast<unsigned char>(value >> 24)};
  Update(state, bytes, sizeof bytes);
}

// Unbiased draws below a bound from a ChaCha20 key stream, four bytes at a time.
class KeyStream {
 public:
  explicit KeyStream(const std::array<uint8_t, crypto_stream_chacha20_ietf_KEYBYTES>& key)
      : key_(key) {}

  uint32_t Below(uint32_t bound) {
    // Values at or above the largest multiple of `bound` are thrown away, so every result is
    // equally likely.
    const uint64_t span = uint64_t{1} << 32;
    const uint64_t limit = span - span % bound;
    for (;;) {
      const uint32_t value = Next();
      if (value < limit)
        return value % bound;
    }
  }

 private:
  uint32_t Next() {
    if (used_ == block_.size())
      Refill();
    uint32_t value = 0;
    for (int i = 3; i >= 0; --i)
      value = (value << 8) | block_[used_ + static_cast<size_t>(i)];
    used_ += 4;
    return value;
  }

  void Refill() {
    unsigned char nonce[crypto_stream_chacha20_ietf_NONCEBYTES] = {};
    block_.fill(0);
    crypto_stream_chacha20_ietf_xor_ic(block_.data(), block_.data(), block_.size(), nonce,
                                       counter_++, key_.data());
    used_ = 0;
  }

  std::array<uint8_t, crypto_stream_chacha20_ietf_KEYBYTES> key_;
  std::array<uint8_t, 64> block_{};
  size_t used_ = 64;
  uint32_t counter_ = 0;
};

}  // namespace

DealShuffle::Seed DealShuffle::FreshSeed() {
  EnsureSodium();
  Seed seed;
  randombytes_buf(seed.data(), seed.size());
  return seed;
}

DealShuffle::Commitment DealShuffle::Commit(const Seed& seed) {
  EnsureSodium();
  crypto_generichash_state state;
  Commitment out;
  crypto_generichash_init(&state, nullptr, 0, out.size());
  Update(state, kCommitTag.data(), kCommitTag.size());
  Update(state, seed.data(), seed.size());
  crypto_generichash_final(&state, out.data(), out.size());
  return out;
}

bool DealShuffle::Matches(const Seed& seed, const Commitment& commitment) {
  const Commitment expected = Commit(seed);
  return sodium_memcmp(expected.data(), commitment.data(), expected.size()) == 0;
}

std::vector<int> DealShuffle::Order(const Seed& dealer, std::span<const Seed> players, int cards) {
  EnsureSodium();
  std::array<uint8_t, crypto_stream_chacha20_ietf_KEYBYTES> key;
  crypto_generichash_state state;
  crypto_generichash_init(&state, nullptr, 0, key.size());
  Update(state, kKeyTag.data(), kKeyTag.size());
  Update(state, dealer.data(), dealer.size());
  // The count goes in first, so seeds can never be regrouped into another list of the same bytes.
  UpdateLength(state, static_cast<uint32_t>(players.size()));
  for (const Seed& seed : players)
    Update(state, seed.data(), seed.size());
  crypto_generichash_final(&state, key.data(), key.size());

  std::vector<int> order(static_cast<size_t>(cards > 0 ? cards : 0));
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = static_cast<int>(i);
  KeyStream stream(key);
  for (size_t n = order.size(); n > 1; --n) {
    const size_t k = stream.Below(static_cast<uint32_t>(n));
    std::swap(order[k], order[n - 1]);
  }
  sodium_memzero(key.data(), key.size());
  return order;
}

}  // namespace cards
