/*
 * Signs, checks and serialises the record of one finished deal. Sign and Check both rebuild the
 * same canonical text with SignedText, so the signature depends on the field values and not on how
 * the JSON is laid out. Parse tests only the form of the input; a parsed record proves nothing
 * until Check has verified the signature, the commitment, the seat list and each shown hand. Check
 * deals the hands again from the seeds through DealtHand, which relies on the seat list having
 * been tested first.
 */
#include "cards/DealRecord.h"

#include <sodium.h>

#include <charconv>
#include <cstdlib>

#include <nlohmann/json.hpp>

namespace cards {
namespace {

// Opens the signed text, so any change to it makes existing signatures fail.
constexpr std::string_view kRecordTag = "threecard deal record v1";
constexpr int kPackSize = 52;

template <size_t N>
std::string Hex(const std::array<uint8_t, N>& bytes) {
  // sodium_bin2hex also writes a terminating zero, hence the extra byte that pop_back removes: 32
  // bytes give 65 characters, then 64.
  std::string text(N * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes.data(), N);
  text.pop_back();
  return text;
}

// Accepts only a string of exactly N * 2 hex digits. Upper and lower case both decode to the same
// bytes, and SignedText encodes those bytes afresh, so the case used in the JSON cannot upset the
// signature.
template <size_t N>
bool FromHex(const nlohmann::json& value, std::array<uint8_t, N>& out) {
  if (!value.is_string())
    return false;
  const auto& text = value.get_ref<const std::string&>();
  size_t length = 0;
  return text.size() == N * 2 &&
         sodium_hex2bin(out.data(), N, text.data(), text.size(), nullptr, &length, nullptr) == 0 &&
         length == N;
}

std::string CardText(const CardFace& card) {
  static constexpr char kRanks[] = "??23456789TJQKA";
  static constexpr char kSuits[] = "HDCS";
  const int rank = static_cast<int>(card.rank);
  const int suit = static_cast<int>(card.suit);
  if (rank < 2 || rank > 14 || suit < 0 || suit > 3)
    return "??";
  return {kRanks[rank], kSuits[suit]};
}

// Inverse of CardText, upper case only. The position in kRanks plus 2 is the rank: K is found at
// 11 and becomes 13. Ten must be written T, since "10H" has three characters.
std::optional<CardFace> ParseCard(const nlohmann::json& value) {
  if (!value.is_string() || value.get_ref<const std::string&>().size() != 2)
    return std::nullopt;
  const std::string& text = value.get_ref<const std::string&>();
  static constexpr std::string_view kRanks = "23456789TJQKA";
  static constexpr std::string_view kSuits = "HDCS";
  const size_t rank = kRanks.find(text[0]);
  const size_t suit = kSuits.find(text[1]);
  if (rank == std::string_view::npos || suit == std::string_view::npos)
    return std::nullopt;
  return CardFace{static_cast<CardRank>(rank + 2), static_cast<CardSuit>(suit)};
}

}  // namespace

// Expects an index from 0 to 51. Index 25 gives 25 % 13 + 2 = 14 and 25 / 13 = 1, the ace of
// diamonds.
CardFace DealRecord::PackCard(int index) {
  return CardFace{static_cast<CardRank>(index % 13 + 2), static_cast<CardSuit>(index / 13)};
}

// With four seats, seat index 1 gets deck positions 1, 5 and 9. The index must be below
// seats.size() and three cards per seat must fit in the pack, or the read runs past the order.
// Each call repeats the whole shuffle.
DealRecord::Hand DealRecord::DealtHand(size_t seatIndex) const {
  const auto order = DealShuffle::Order(dealerSeed, playerSeeds, kPackSize);
  const size_t players = seats.size();
  Hand hand;
  for (size_t card = 0; card < 3; ++card)
    hand[card] = PackCard(order[seatIndex + card * players]);
  return hand;
}

void DealRecord::GenerateKeys(PublicKey& publicKey, SecretKey& secretKey) {
  if (sodium_init() < 0)
    std::abort();
  crypto_sign_keypair(publicKey.data(), secretKey.data());
}

// The order and spelling here are part of the record format: changing either breaks signatures
// already made. The map yields shown hands by ascending seat id, so equal records give equal text.
// A hand for seat 3 may read " 3:KHTD2C". The public key is covered, the signature itself is not.
std::string DealRecord::SignedText() const {
  std::string text(kRecordTag);
  text += "\nroom " + room + "\ndeal " + std::to_string(deal) + "\nseats";
  for (int32_t seat : seats)
    text += ' ' + std::to_string(seat);
  text += "\ncommitment " + Hex(commitment) + "\ndealer " + Hex(dealerSeed) + "\nplayers";
  for (const auto& seed : playerSeeds)
    text += ' ' + Hex(seed);
  text += "\nshown";
  for (const auto& [seat, hand] : shown)
    text += ' ' + std::to_string(seat) + ':' + CardText(hand[0]) + CardText(hand[1]) +
            CardText(hand[2]);
  text += "\nkey " + Hex(publicKey) + '\n';
  return text;
}

void DealRecord::Sign(const SecretKey& secretKey) {
  // The key must be set before SignedText runs, because the text includes it. An Ed25519 secret
  // key in libsodium carries its public half.
  crypto_sign_ed25519_sk_to_pk(publicKey.data(), secretKey.data());
  const std::string text = SignedText();
  crypto_sign_detached(signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                       secretKey.data());
}

// Returns the first reason found, going from the signature to the seeds and then the hands.
std::string DealRecord::Check(const PublicKey* trusted) const {
  if (sodium_init() < 0)
    return "no cryptographic library";
  // Without a trusted key, the signature is tested against the key inside the record, which shows
  // only that the holder of that key signed these contents.
  if (trusted && sodium_memcmp(trusted->data(), publicKey.data(), publicKey.size()) != 0)
    return "signed by another key than the one trusted";
  const std::string text = SignedText();
  if (crypto_sign_verify_detached(signature.data(),
                                  reinterpret_cast<const unsigned char*>(text.data()), text.size(),
                                  publicKey.data()) != 0)
    return "the signature does not match the record";
  if (!DealShuffle::Matches(dealerSeed, commitment))
    return "the dealer's seed does not match its commitment";
  // Must come before the hands are dealt again, as it keeps DealtHand inside the pack: 17 seats
  // need 51 cards and pass, 18 need 54 and fail.
  if (seats.empty() || seats.size() != playerSeeds.size() || seats.size() * 3 > kPackSize)
    return "the seats and their seeds do not pair up";
  for (const auto& [seat, hand] : shown) {
    // Cards are dealt by position in the seat list, so the seat id is first turned into its index.
    size_t index = 0;
    while (index < seats.size() && seats[index] != seat)
      ++index;
    if (index == seats.size())
      return "a hand is shown for seat " + std::to_string(seat) + ", which was not dealt in";
    // The arrays compare card by card in dealing order, so the right three cards in another order
    // also fail.
    if (DealtHand(index) != hand)
      return "the hand shown for seat " + std::to_string(seat) + " was not dealt from the deck";
  }
  return {};
}

std::string DealRecord::ToJson() const {
  nlohmann::ordered_json json;
  json["version"] = 1;
  json["room"] = room;
  json["deal"] = deal;
  json["seats"] = seats;
  json["commitment"] = Hex(commitment);
  json["dealer_seed"] = Hex(dealerSeed);
  auto& seeds = json["player_seeds"] = nlohmann::ordered_json::array();
  for (const auto& seed : playerSeeds)
    seeds.push_back(Hex(seed));
  auto& hands = json["shown"] = nlohmann::ordered_json::object();
  // JSON object keys are strings, so the seat id is written as text and Parse reads it back as a
  // number.
  for (const auto& [seat, hand] : shown)
    hands[std::to_string(seat)] = {CardText(hand[0]), CardText(hand[1]), CardText(hand[2])};
  json["public_key"] = Hex(publicKey);
  json["signature"] = Hex(signature);
  return json.dump();
}

std::optional<DealRecord> DealRecord::Parse(std::string_view text, std::string& error) {
  // With exceptions turned off, malformed text yields a discarded value, which the object test
  // below turns into an error.
  const auto json = nlohmann::json::parse(text, nullptr, false);
  auto fail = [&](std::string why) -> std::optional<DealRecord> {
    error = std::move(why);
    return std::nullopt;
  };
  if (!json.is_object())
    return fail("not a JSON object");
  if (json.value("version", 0) != 1)
    return fail("unknown record version");
  DealRecord record;
  if (!json.contains("room") || !json["room"].is_string() || !json.contains("deal") ||
      !json["deal"].is_number_integer())
    return fail("room or deal missing");
  record.room = json["room"].get<std::string>();
  record.deal = json["deal"].get<int64_t>();
  if (!json.contains("seats") || !json["seats"].is_array())
    return fail("seats missing");
  for (const auto& seat : json["seats"]) {
    if (!seat.is_number_integer())
      return fail("a seat id is not an integer");
    record.seats.push_back(seat.get<int32_t>());
  }
  if (!json.contains("commitment") || !FromHex(json["commitment"], record.commitment) ||
      !json.contains("dealer_seed") || !FromHex(json["dealer_seed"], record.dealerSeed) ||
      !json.contains("public_key") || !FromHex(json["public_key"], record.publicKey) ||
      !json.contains("signature") || !FromHex(json["signature"], record.signature))
    return fail("commitment, dealer seed, key or signature missing or not hex of the right size");
  if (!json.contains("player_seeds") || !json["player_seeds"].is_array())
    return fail("player seeds missing");
  for (const auto& value : json["player_seeds"]) {
    DealShuffle::Seed seed;
    if (!FromHex(value, seed))
      return fail("a player seed is not 32 bytes of hex");
    record.playerSeeds.push_back(seed);
  }
  // Shown hands are optional; without them the map stays empty and Check has no hand to compare.
  if (json.contains("shown")) {
    if (!json["shown"].is_object())
      return fail("shown hands are not an object");
    for (const auto& [key, value] : json["shown"].items()) {
      int32_t seat = 0;
      const auto [end, status] = std::from_chars(key.data(), key.data() + key.size(), seat);
      // The whole key must be consumed, so "3x" is refused, as is a number too large for a seat
      // id.
      if (status != std::errc{} || end != key.data() + key.size())
        return fail("a shown hand's seat is not a number");
      if (!value.is_array() || value.size() != 3)
        return fail("a shown hand does not hold three cards");
      Hand hand;
      for (size_t i = 0; i < 3; ++i) {
        const auto card = ParseCard(value[i]);
        if (!card)
          return fail("a shown card is not written as rank and suit, e.g. KH");
        hand[i] = *card;
      }
      record.shown[seat] = hand;
    }
  }
  return record;
}

}  // namespace cards
