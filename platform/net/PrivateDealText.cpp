/*
 * Builds the line-based texts that a deal's signatures cover, and signs and checks them with
 * detached Ed25519 signatures. The signer and the checker each build the text from their own
 * message fields, so both must agree on every byte: field order, separators and the order of seats
 * all count. Changing a format here makes signatures over the old one fail.
 */
#include "platform/net/PrivateDealText.h"

#include <sodium.h>

namespace platform::net {
namespace {

std::string Hex(const Bytes& bytes) {
  std::string text(bytes.size() * 2 + 1, '\0');
  sodium_bin2hex(text.data(), text.size(), bytes.data(), bytes.size());
  text.pop_back();
  return text;
}

// Seats 3 and 5 give "seats 3 5"; the order is kept, so 5 and 3 make a different text. No seats
// leaves the bare word.
void AppendSeats(std::string& text, const std::vector<int32_t>& seats) {
  text += "\nseats";
  for (int32_t seat : seats)
    text += ' ' + std::to_string(seat);
}

}  // namespace

std::string PrivateDealText::Commitment(const std::string& room, int32_t deal,
                                        const std::vector<int32_t>& seats,
                                        const Bytes& commitment) {
  std::string text =
      "threecard deal commitment v1\nroom " + room + "\ndeal " + std::to_string(deal);
  AppendSeats(text, seats);
  text += "\ncommitment " + Hex(commitment) + '\n';
  return text;
}

// Each hand is its seat, a colon and two hex digits a card: seat 7 with cards 0, 12 and 51 reads
// "7:000c33". With no hands, as when a last player stands alone, the line is just "hands".
std::string PrivateDealText::Verdict(const std::string& room, int32_t deal, int32_t kind,
                                     const std::vector<int32_t>& seats, int32_t winner,
                                     const std::vector<PrivateHand>& hands) {
  std::string text = "threecard deal verdict v1\nroom " + room + "\ndeal " + std::to_string(deal) +
                     "\nkind " + std::to_string(kind);
  AppendSeats(text, seats);
  text += "\nwinner " + std::to_string(winner) + "\nhands";
  for (const auto& hand : hands)
    text += ' ' + std::to_string(hand.seat) + ':' + Hex(hand.cards);
  text += '\n';
  return text;
}

// Naming room, deal and seat ties the signature to one hand, so it does not verify for the same
// cards at another seat or in another deal.
std::string PrivateDealText::Hand(const std::string& room, int32_t deal, int32_t seat,
                                  const Bytes& cards) {
  return "threecard deal hand v1\nroom " + room + "\ndeal " + std::to_string(deal) + "\nseat " +
         std::to_string(seat) + "\ncards " + Hex(cards) + '\n';
}

std::string PrivateDealText::Ranks(const std::string& room, int32_t deal, int32_t kind,
                                   const std::vector<int32_t>& seats,
                                   const std::vector<PrivateRank>& ranks) {
  std::string text = "threecard deal ranks v1\nroom " + room + "\ndeal " + std::to_string(deal) +
                     "\nkind " + std::to_string(kind);
  AppendSeats(text, seats);
  // One line a record: a record holds commas and spaces but never a line break.
  for (const auto& rank : ranks)
    text += "\nrank " + std::to_string(rank.seat) + ' ' +
            Hex(Bytes(rank.record.begin(), rank.record.end()));
  text += '\n';
  return text;
}

Bytes PrivateDealText::Sign(const std::string& text, const uint8_t* secretKey) {
  Bytes signature(crypto_sign_BYTES);
  crypto_sign_detached(signature.data(), nullptr,
                       reinterpret_cast<const unsigned char*>(text.data()), text.size(), secretKey);
  return signature;
}

bool PrivateDealText::Verify(const std::string& text, const Bytes& signature,
                             const Bytes& publicKey) {
  // libsodium takes bare pointers and reads 64 and 32 bytes from them, so the sizes must be
  // checked first. An empty signature is simply not valid.
  if (signature.size() != crypto_sign_BYTES || publicKey.size() != crypto_sign_PUBLICKEYBYTES)
    return false;
  return crypto_sign_verify_detached(signature.data(),
                                     reinterpret_cast<const unsigned char*>(text.data()),
                                     text.size(), publicKey.data()) == 0;
}

}  // namespace platform::net
