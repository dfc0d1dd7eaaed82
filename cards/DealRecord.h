#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cards/DealShuffle.h"
#include "cards/HandValue.h"

namespace cards {

// What a dealer publishes once a deal of a private table ends: the seats dealt in, the
// commitment it made before the deal, every seed, the hands the deal showed, and the dealer's
// signature over all of it. Anyone with the dealer's public key can check the record offline:
// the seed matches the commitment, the deck follows from the seeds, and every hand shown was
// dealt from that deck.
struct DealRecord {
  using PublicKey = std::array<uint8_t, 32>;
  using SecretKey = std::array<uint8_t, 64>;
  using Signature = std::array<uint8_t, 64>;
  using Hand = std::array<CardFace, 3>;

  std::string room;
  int64_t deal = 0;
  std::vector<int32_t> seats;  // seat ids in seat order: the players dealt in
  DealShuffle::Commitment commitment{};
  DealShuffle::Seed dealerSeed{};
  std::vector<DealShuffle::Seed> playerSeeds;  // one per seat, in the same order
  std::map<int32_t, Hand> shown;               // seat id -> the hand the table saw
  PublicKey publicKey{};
  Signature signature{};

  // The standard pack's card at `index` (suits Hearts, Diamonds, Clubs, Spades; Two to Ace).
  static CardFace PackCard(int index);
  // The three cards of the seat at `seatIndex`, dealt one at a time around the table from the top
  // of the deck these seeds make.
  Hand DealtHand(size_t seatIndex) const;

  static void GenerateKeys(PublicKey& publicKey, SecretKey& secretKey);
  // Sets publicKey and signature.
  void Sign(const SecretKey& secretKey);
  // Empty when the record holds; otherwise why not. With `trusted`, the record must also be
  // signed by that key.
  std::string Check(const PublicKey* trusted = nullptr) const;

  std::string ToJson() const;
  static std::optional<DealRecord> Parse(std::string_view json, std::string& error);

  // The exact bytes the signature covers.
  std::string SignedText() const;
};

}  // namespace cards
