/*
 * Builds the standard pack, writes it as JSON and replaces it from JSON received from another
 * device. OverwriteFromJson checks the outer shape and the count, then passes each entry through
 * ReadCard and tests it for duplicates, gathering the results in a separate list. The held cards
 * change only in the final move, so a failure at any entry leaves them as they were. Card objects
 * are shared with hands and visuals, which is why a received card is first matched against those
 * already held.
 */
#include "cards/CardDatabase.h"

#include <nlohmann/json.hpp>

#include <set>
#include <utility>

#include "platform/engine/DeviceLog.h"

namespace cards {
namespace {

using Json = nlohmann::ordered_json;

constexpr CardSuit kSuitOrder[] = {CardSuit::Hearts, CardSuit::Diamonds, CardSuit::Clubs,
                                   CardSuit::Spades};

// The picture is left out of the comparison: a received card never has one, and comparing it would
// replace held cards that do.
bool SameDefinition(const Card& a, const Card& b) {
  return a.cardName == b.cardName && a.cardValue == b.cardValue && a.suit == b.suit &&
         a.rank == b.rank;
}

// Reads one card definition; on failure returns the reason.
std::string ReadCard(const Json& entry, Card& card) {
  if (!entry.is_object())
    return "a card is not an object";
  // Fills `out` only when the key exists and holds a string. The name is read first so that later
  // failures can say which card they concern.
  auto text = [&](const char* key, std::string& out) -> bool {
    auto it = entry.find(key);
    if (it == entry.end() || !it->is_string())
      return false;
    out = it->get<std::string>();
    return true;
  };
  std::string suit, rank;
  if (!text("cardName", card.cardName) || card.cardName.empty())
    return "a card has no name";
  if (!text("suit", suit) || !text("rank", rank))
    return card.cardName + " has no suit or rank";
  auto value = entry.find("cardValue");
  if (value == entry.end() || !value->is_number_integer())
    return card.cardName + " has no integer cardValue";
  const auto parsedSuit = ParseCardSuit(suit);
  const auto parsedRank = ParseCardRank(rank);
  if (!parsedSuit || !parsedRank || !IsPlayingRank(*parsedRank))
    return card.cardName + " has an unknown suit or rank";
  card.suit = *parsedSuit;
  card.rank = *parsedRank;
  // Compared in 64 bits, before any narrowing: 4294967298 would become 2 as an int32 and pass for
  // a Two.
  if (value->get<int64_t>() != static_cast<int64_t>(card.rank))
    return card.cardName + " has a cardValue that does not match its rank";
  card.cardValue = static_cast<int32_t>(card.rank);
  return {};
}

}  // namespace

CardDatabase CardDatabase::Standard() {
  CardDatabase db;
  db.cards.reserve(kPackSize);
  for (CardSuit suit : kSuitOrder) {
    // Thirteen ranks in each of four suits make the 52 of kPackSize; r serves as both the rank's
    // number and the cardValue.
    for (int32_t r = 2; r <= 14; ++r) {
      auto card = std::make_shared<Card>();
      card->suit = suit;
      card->rank = static_cast<CardRank>(r);
      card->cardValue = r;
      card->cardName =
          std::string(CardRankName(card->rank)) + " of " + std::string(CardSuitName(suit));
      db.cards.push_back(std::move(card));
    }
  }
  return db;
}

std::string CardDatabase::ToJson() const {
  Json list = Json::array();
  for (const auto& card : cards) {
    // A null entry is skipped, which leaves the list short of 52 if the pack held just that many,
    // and a receiver then refuses it by its count.
    if (!card)
      continue;
    Json entry;
    entry["cardName"] = card->cardName;
    entry["cardValue"] = card->cardValue;
    entry["suit"] = std::string(CardSuitName(card->suit));
    entry["rank"] = std::string(CardRankName(card->rank));
    list.push_back(std::move(entry));
  }
  Json root;
  root["cards"] = std::move(list);
  // A name that is no valid UTF-8 would make the writer throw; it is sent with the bad bytes
  // replaced instead, which the receiver then refuses or keeps as a name of its own.
  return root.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool CardDatabase::OverwriteFromJson(std::string_view json, platform::DeviceLog& log) {
  auto fail = [&](const std::string& reason) {
    log.Error("Card database sync dropped: " + reason);
    return false;
  };
  // With exceptions off, bad text yields a discarded value, which must be tested before anything
  // else is asked of root.
  Json root = Json::parse(json, nullptr, /*allow_exceptions=*/false);
  if (root.is_discarded())
    return fail("the text is no JSON");
  if (!root.is_object())
    return fail("the JSON is no object");
  auto list = root.find("cards");
  if (list == root.end() || !list->is_array())
    return fail("no \"cards\" list");
  if (list->size() != kPackSize)
    return fail("expected " + std::to_string(kPackSize) + " cards, got " +
                std::to_string(list->size()));

  std::vector<CardPtr> received;
  received.reserve(kPackSize);
  std::set<std::string> names;
  std::set<std::pair<CardSuit, CardRank>> faces;
  for (const auto& entry : *list) {
    Card card;
    if (auto reason = ReadCard(entry, card); !reason.empty())
      return fail(reason);
    if (!names.insert(card.cardName).second)
      return fail("duplicate card " + card.cardName);
    // Names and faces are checked apart: a second Ten of Hearts under another name passes the name
    // test and is caught here.
    if (!faces.insert({card.suit, card.rank}).second)
      return fail("duplicate face " + card.cardName);
    CardPtr kept;
    for (const auto& own : cards)
      if (own && SameDefinition(*own, card)) {
        kept = own;
        break;
      }
    received.push_back(kept ? kept : std::make_shared<Card>(std::move(card)));
  }
  // The pack takes the order of the received list, even where the card objects are the old ones.
  cards = std::move(received);
  return true;
}

}  // namespace cards
