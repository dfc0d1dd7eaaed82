/*
 * Holds the dealer of a private table to its word. A deal starts with a signed commitment, this
 * device answers with a seed, cards and verdicts arrive, and the final reveal lets the device
 * rebuild the deck and compare it with what it was told before. Apply drives all of this from
 * incoming messages, and the Deal records in deals_ carry the evidence from one message to the
 * next. A mismatch goes through Fail, which marks the deal but does not stop play; listeners learn
 * of progress through the On... events.
 */
#include "platform/net/PrivateDealClient.h"

#include <algorithm>

#include "cards/DealRecord.h"
#include "cards/HandEvaluator.h"
#include "platform/net/PrivateDealText.h"
#include "platform/net/RoomCodec.h"

namespace platform::net {
namespace {

// Deals kept: enough for a late reveal or verdict of the deal before the running one.
constexpr size_t kKeptDeals = 4;

// Reads three cards without checking, so the hand must have passed ValidHand or come from a
// rebuilt deck.
cards::HandValue Evaluate(const Bytes& hand) {
  return cards::HandEvaluator::Evaluate({cards::DealRecord::PackCard(hand[0]),
                                         cards::DealRecord::PackCard(hand[1]),
                                         cards::DealRecord::PackCard(hand[2])});
}

bool ValidHand(const Bytes& hand) {
  return hand.size() == 3 &&
         std::all_of(hand.begin(), hand.end(), [](uint8_t c) { return c < 52; });
}

// The winner the rules give for a verdict's hands, or 0 when the hands do not decide one.
int32_t WinnerOf(const PrivateDealVerdict& v, const std::vector<Bytes>& hands) {
  if (v.seats.empty() || hands.size() != v.seats.size())
    return 0;
  // Each hand against the best so far; a complete tie goes to the later one (in a show, the
  // asked player's).
  size_t best = 0;
  // The earlier hand stays best only when the comparison returns 1. With seats 1001 and 2001
  // holding equal hands the result is not 1, so best moves to index 1 and 2001 wins. A single seat
  // skips the loop and wins by itself.
  for (size_t i = 1; i < hands.size(); ++i)
    if (cards::HandEvaluator::CompareHands(Evaluate(hands[best]), Evaluate(hands[i])) != 1)
      best = i;
  return v.seats[best];
}

}  // namespace

// Cards are numbered suit by suit, 13 to a suit: 0 is "2H", and 25 gives rank 25 % 13 = 12 and
// suit 25 / 13 = 1, which is "AD". Numbers from 52 up would run past the tables, hence the
// placeholder.
std::string PrivateDealClient::CardText(uint8_t index) {
  static constexpr char kRanks[] = "23456789TJQKA";
  static constexpr char kSuits[] = "HDCS";
  if (index >= 52)
    return "??";
  return {kRanks[index % 13], kSuits[index / 13]};
}

// The deal has no number yet, so the time of asking is parked in startAsked_ until the next
// commitment creates a Deal to hold it.
void PrivateDealClient::Start(std::vector<int32_t> seats) {
  if (clock)
    startAsked_ = clock();
  send_(PrivateDealStart{std::move(seats)});
}

// Closes one wait and adds it to the deal's total. Asked at 10.0 and answered at 12.5 adds 2.5;
// resetting to -1 keeps a second answer from counting the same wait again. The max with zero stops
// a clock that steps back from shrinking the total.
void PrivateDealClient::Waited(Deal& deal, double& asked) {
  if (asked >= 0 && clock)
    deal.dealerWait += std::max(0.0, clock() - asked);
  asked = -1;
}

// Sends at most one seed a deal, and none once the cards are out, when it could no longer
// influence the shuffle. Calling it again, or for a deal not held here, does nothing, so it can be
// used alongside autoSeed.
void PrivateDealClient::SendSeed(int32_t number) {
  Deal* deal = FindMutable(number);
  if (!deal || deal->seedSent || deal->dealt)
    return;
  deal->seedSent = true;
  const auto seed = seedSource ? seedSource() : cards::DealShuffle::FreshSeed();
  send_(PrivateDealSeed{number, Bytes(seed.begin(), seed.end())});
}

// The request goes out even when the deal is not held here; only the timing is lost then. The wait
// ends when a verdict of a kind other than Final arrives.
void PrivateDealClient::Compare(int32_t deal, PrivateCompareKind kind, int32_t requester,
                                int32_t asked) {
  if (Deal* d = FindMutable(deal))
    d->compareAsked = Now();
  send_(PrivateDealCompare{deal, static_cast<int32_t>(kind), requester, asked});
}

// Answered by a verdict of kind Final, which closes finishAsked rather than compareAsked, so the
// two waits can overlap without mixing.
void PrivateDealClient::Finish(int32_t deal, std::vector<int32_t> seatsIn) {
  if (Deal* d = FindMutable(deal))
    d->finishAsked = Now();
  send_(PrivateDealFinish{deal, std::move(seatsIn)});
}

// Dropping roomKey_ matters as much as dropping the deals: the next table may have a dealer with
// another key, which would otherwise be reported as a change in mid-table.
void PrivateDealClient::Clear() {
  deals_.clear();
  roomKey_.reset();
  startAsked_.reset();
}

PrivateDealClient::Deal* PrivateDealClient::FindMutable(int32_t number) {
  for (auto& deal : deals_)
    if (deal.number == number)
      return &deal;
  return nullptr;
}

// The cast only shares the search; FindMutable changes nothing, and the result is handed out as
// const.
const PrivateDealClient::Deal* PrivateDealClient::Find(int32_t number) const {
  return const_cast<PrivateDealClient*>(this)->FindMutable(number);
}

// Seats match in either order, so a verdict for 1001 and 2001 is found by asking for 2001 and
// 1001. With both seats 0 the first verdict of that kind to arrive is returned, however many seats
// it names. Null means either an unknown deal or no such verdict yet.
const PrivateDealVerdict* PrivateDealClient::VerdictOf(int32_t number, PrivateCompareKind kind,
                                                       int32_t a, int32_t b) const {
  const Deal* deal = Find(number);
  if (!deal)
    return nullptr;
  for (const auto& v : deal->verdicts) {
    if (v.kind != static_cast<int32_t>(kind))
      continue;
    if (a == 0 && b == 0)
      return &v;
    if (v.seats.size() == 2 &&
        ((v.seats[0] == a && v.seats[1] == b) || (v.seats[0] == b && v.seats[1] == a)))
      return &v;
  }
  return nullptr;
}

// The first failure is the one kept and logged, as later ones are often its consequences. Failed
// is final: nothing here turns it back to Pending or Verified.
void PrivateDealClient::Fail(Deal& deal, std::string why) {
  if (deal.check == Check::Failed)
    return;
  deal.check = Check::Failed;
  deal.failure = std::move(why);
  warn_("Private deal " + std::to_string(deal.number) + " failed its check: " + deal.failure);
}

void PrivateDealClient::Apply(const ServiceMessage& message, const std::string& room,
                              ActorNumber localActor) {
  // Recorded before any handling, so messages ignored further down are kept as well.
  if (keepInbox) {
    Bytes encoded;
    RoomCodec::Encode(message, encoded);
    inbox_.push_back(std::move(encoded));
  }
  if (const auto* m = std::get_if<PrivateDealCommitment>(&message)) {
    if (FindMutable(m->deal))
      return;  // a deal is committed to once
    Deal deal;
    deal.number = m->deal;
    deal.asked = m->seats;
    deal.commitment = m->commitment;
    deal.publicKey = m->publicKey;
    deals_.push_back(std::move(deal));
    // With deals 1 to 4 held, the commitment to deal 5 pushes out deal 1, and later messages about
    // deal 1 find no record and are ignored.
    if (deals_.size() > kKeptDeals)
      deals_.pop_front();
    Deal& d = deals_.back();
    if (startAsked_) {
      d.startAsked = *startAsked_;  // the commitment to this device's own start
      startAsked_.reset();
    }
    // The signature proves only that the sender holds the key it showed; the two tests after it
    // tie that key to the configured one and to the one seen earlier at this table. A failed deal
    // still goes on to the seed and the event below, so the game does not stall.
    if (!PrivateDealText::Verify(
            PrivateDealText::Commitment(room, m->deal, m->seats, m->commitment), m->signature,
            m->publicKey))
      Fail(d, "the dealer's commitment is not signed by its key");
    else if (trustedKey && *trustedKey != m->publicKey)
      Fail(d, "the dealer's key is not the trusted one");
    else if (roomKey_ && *roomKey_ != m->publicKey)
      Fail(d, "the dealer's key changed in the middle of the table");
    if (!roomKey_)
      roomKey_ = m->publicKey;
    // Seats are view ids, and the owning player is derived from the id: seat 2001 belongs to actor
    // 2. A device with no seat in the deal sends no seed.
    const bool mine = std::any_of(m->seats.begin(), m->seats.end(), [localActor](int32_t s) {
      return ActorOfViewId(s) == localActor;
    });
    if (mine && autoSeed)
      SendSeed(d.number);
    OnCommitment.Emit(d);
  } else if (const auto* m = std::get_if<PrivateDealCards>(&message)) {
    // The first message that deals is the one that counts; a repeat cannot swap the cards. These
    // cards come without a signature, so mySignature stays empty and no proof of the hand is sent
    // after the reveal.
    if (Deal* d = FindMutable(m->deal); d && !d->dealt)
      TakeCards(*d, m->dealt, m->seat, m->cards, nullptr, room, localActor);
  } else if (const auto* m = std::get_if<PrivateDealSealedCards>(&message)) {
    // Same path as the plain cards, but the signature is kept once verified, which is what later
    // lets other devices check this hand.
    if (Deal* d = FindMutable(m->deal); d && !d->dealt)
      TakeCards(*d, m->dealt, m->seat, m->cards, &m->signature, room, localActor);
  } else if (const auto* m = std::get_if<PrivateDealRanks>(&message)) {
    if (Deal* d = FindMutable(m->deal))
      TakeRanks(*d, *m, room);
  } else if (const auto* m = std::get_if<PrivateDealHandShown>(&message)) {
    Deal* d = FindMutable(m->deal);
    if (!d || !d->dealt)
      return;  // a deal this device had no part in
    // An empty record means the reveal has not come, so there is no deck to compare with. The hand
    // is parked in early and checked when the reveal arrives.
    if (d->record.empty()) {
      // One hand a seat at most: a flood of them holds no more than the deal's seats.
      if (d->early.size() < d->dealtSeats.size())
        d->early.push_back(*m);
      return;
    }
    if (CheckShownHand(*d, *m, room))
      OnChecked.Emit(*d);
  } else if (const auto* m = std::get_if<PrivateDealVerdict>(&message)) {
    Deal* d = FindMutable(m->deal);
    if (!d)
      return;
    // Hands shown now are checked now: signed, this device's own as dealt, and the winner the
    // rules give. Hands withheld from this device are checked once the seeds are revealed.
    if (!m->hands.empty()) {
      // Gathered in the order of seats, not of the message, because WinnerOf pairs hand i with
      // seat i. A missing or malformed hand ends the handling here, before Evaluate could read
      // cards that are not there.
      std::vector<Bytes> hands;
      for (int32_t seat : m->seats) {
        auto it = std::find_if(m->hands.begin(), m->hands.end(),
                               [seat](const PrivateHand& h) { return h.seat == seat; });
        if (it == m->hands.end() || !ValidHand(it->cards)) {
          Fail(*d, "a verdict shows hands that do not match its seats");
          return;
        }
        hands.push_back(it->cards);
        if (seat == d->mySeat && it->cards != d->myCards)
          Fail(*d, "a verdict shows another hand for this device's seat than it was dealt");
      }
      // Checked against the key from the deal's commitment, and an unsigned verdict is neither
      // stored nor announced. A wrong winner, by contrast, fails the deal but is still recorded
      // and passed on below.
      if (!PrivateDealText::Verify(
              PrivateDealText::Verdict(room, m->deal, m->kind, m->seats, m->winner, m->hands),
              m->signature, d->publicKey)) {
        Fail(*d, "a verdict is not signed by the dealer");
        return;
      }
      if (WinnerOf(*m, hands) != m->winner)
        Fail(*d, "a verdict names another winner than the hands give");
    }
    // Kept for CheckReveal, which goes over the stored verdicts again with the rebuilt deck, and
    // for TakeRanks, which needs the hands shown with it.
    d->verdicts.push_back(*m);
    Waited(*d, m->kind == static_cast<int32_t>(PrivateCompareKind::Final) ? d->finishAsked
                                                                          : d->compareAsked);
    OnVerdict.Emit(*d, d->verdicts.back());
  } else if (const auto* m = std::get_if<PrivateDealReveal>(&message)) {
    Deal* d = FindMutable(m->deal);
    // A filled record doubles as the mark that the reveal has come, so a second reveal cannot
    // replace the first.
    if (!d || !d->record.empty())
      return;
    d->record = m->record;
    CheckReveal(*d, *m, room);
    // Only a deal still Pending becomes Verified, so a failure found by CheckReveal or by an
    // earlier message survives.
    if (d->check == Check::Pending)
      d->check = Check::Verified;
    // The seeds are out, so the hand gives nothing away now: shown to every other device, it
    // lets each of them hold the dealer to what it sent here, whether or not it was ever shown.
    if (d->mySeat != 0 && !d->mySignature.empty())
      send_(PrivateDealHandProof{d->number, d->mySeat, d->myCards, d->mySignature});
    // Replayed only now because CheckShownHand needs the deck that CheckReveal has just rebuilt.
    // Its results are not announced one by one: the single OnChecked below covers the reveal and
    // the parked hands together.
    std::vector<PrivateDealHandShown> early;
    early.swap(d->early);
    for (const auto& shown : early)
      CheckShownHand(*d, shown, room);
    OnChecked.Emit(*d);
  }
}

// Common end of both kinds of dealing message; a null signature means the cards came unsigned.
// Seat 0 means the message brings no cards for this device, which still learns who was dealt in.
void PrivateDealClient::TakeCards(Deal& d, const std::vector<int32_t>& dealt, int32_t seat,
                                  const Bytes& cards, const Bytes* signature,
                                  const std::string& room, ActorNumber localActor) {
  // Set before the cards are looked at, so even a bad hand counts as the deal's one dealing and
  // closes the door on a late seed.
  d.dealt = true;
  d.dealtSeats = dealt;
  Waited(d, d.startAsked);
  if (seat != 0) {
    if (ActorOfViewId(seat) != localActor || !ValidHand(cards)) {
      Fail(d, "the dealer sent cards that are not this device's three");
    } else {
      d.mySeat = seat;
      d.myCards = cards;
      // The signature is stored only if it verifies, so the proof sent after the reveal is one the
      // other devices can accept. The cards themselves stay in place either way, for the later
      // comparison with the deck.
      if (signature) {
        if (PrivateDealText::Verify(PrivateDealText::Hand(room, d.number, seat, cards), *signature,
                                    d.publicKey))
          d.mySignature = *signature;
        else
          Fail(d, "the dealer's cards are not signed by its key");
      }
    }
  }
  // Emitted after a failure too, so listeners should look at the deal's check as well as its
  // cards.
  OnDealt.Emit(d);
}

// Recomputes each rank record from the hand it describes and compares the text exactly, so any
// difference in formatting counts as a mismatch.
void PrivateDealClient::TakeRanks(Deal& d, const PrivateDealRanks& m, const std::string& room) {
  // The records go with a verdict this device holds, shown with its hands: they are read
  // against those hands.
  const auto verdict = std::find_if(d.verdicts.begin(), d.verdicts.end(), [&m](const auto& v) {
    return v.kind == m.kind && v.seats == m.seats && !v.hands.empty();
  });
  if (verdict == d.verdicts.end())
    return;  // none shown here: nothing to read them against
  if (!PrivateDealText::Verify(PrivateDealText::Ranks(room, m.deal, m.kind, m.seats, m.ranks),
                               m.signature, d.publicKey))
    return Fail(d, "the dealer's rank records are not signed by its key");
  for (const auto& rank : m.ranks) {
    const auto hand = std::find_if(verdict->hands.begin(), verdict->hands.end(),
                                   [&rank](const PrivateHand& h) { return h.seat == rank.seat; });
    if (hand == verdict->hands.end() ||
        rank.record != cards::HandEvaluator::FormatRankRecord(Evaluate(hand->cards)))
      return Fail(d, "the dealer's rank record for seat " + std::to_string(rank.seat) +
                         " is not the one its hand gives: " + rank.record);
  }
  // A second loop, so that nothing is stored unless the whole message held up; one wrong record
  // leaves ranks as it was.
  for (const auto& rank : m.ranks)
    d.ranks[rank.seat] = rank.record;
  OnRanks.Emit(d, m);
}

// True only when this call found that the dealer sent a hand the deck does not give, which tells
// the caller there is news to announce. A matching, repeated or unusable hand gives false.
bool PrivateDealClient::CheckShownHand(Deal& deal, const PrivateDealHandShown& shown,
                                       const std::string& room) {
  // A device may speak only for its own seat: the actor behind the seat has to be the sender. This
  // device's own seat is left out because CheckReveal compares that hand itself.
  const auto at = std::find(deal.dealtSeats.begin(), deal.dealtSeats.end(), shown.seat);
  if (at == deal.dealtSeats.end() || ActorOfViewId(shown.seat) != shown.from ||
      shown.seat == deal.mySeat || !ValidHand(shown.cards))
    return false;
  // A hand the dealer did not sign says nothing about the dealer: a device could make it up.
  if (!PrivateDealText::Verify(PrivateDealText::Hand(room, deal.number, shown.seat, shown.cards),
                               shown.signature, deal.publicKey)) {
    warn_("Private deal " + std::to_string(deal.number) + ": the hand shown for seat " +
          std::to_string(shown.seat) + " is not signed by the dealer; it is ignored");
    return false;
  }
  if (deal.deck.empty() || !deal.handsChecked.insert(shown.seat).second)
    return false;  // the reveal failed its own check, or this hand was checked already
  // Cards go round the table one at a time. With three seats, the one at index 1 gets deck
  // positions 1, 4 and 7. The position in dealtSeats can be used because CheckReveal builds the
  // deck only after the revealed seats proved to be the same list in the same order.
  const size_t index = static_cast<size_t>(at - deal.dealtSeats.begin());
  const size_t players = deal.dealtSeats.size();
  const Bytes fromDeck{static_cast<uint8_t>(deal.deck[index]),
                       static_cast<uint8_t>(deal.deck[index + players]),
                       static_cast<uint8_t>(deal.deck[index + 2 * players])};
  if (fromDeck == shown.cards)
    return false;
  const auto text = [](const Bytes& h) { return CardText(h[0]) + CardText(h[1]) + CardText(h[2]); };
  Fail(deal, "the dealer sent seat " + std::to_string(shown.seat) + " " + text(shown.cards) +
                 ", not the " + text(fromDeck) + " the revealed deck gives it");
  return true;
}

// Works from the record outward: it must parse, hold under the dealer's key, belong to this deal
// and match the commitment before its seeds are used. Then the deck is rebuilt and compared with
// this device's cards and the stored verdicts. The first mismatch ends the check.
void PrivateDealClient::CheckReveal(Deal& deal, const PrivateDealReveal& reveal,
                                    const std::string& room) {
  std::string error;
  const auto record = cards::DealRecord::Parse(reveal.record, error);
  if (!record)
    return Fail(deal, "the revealed record does not read: " + error);
  cards::DealRecord::PublicKey key{};
  // The key arrives as bytes of any length while the target is a fixed array, so the size has to
  // match before the copy.
  if (deal.publicKey.size() != key.size())
    return Fail(deal, "the dealer showed no key");
  std::copy(deal.publicKey.begin(), deal.publicKey.end(), key.begin());
  // Check answers with a reason, and an empty one means the record holds.
  if (auto why = record->Check(&key); !why.empty())
    return Fail(deal, "the revealed record does not hold: " + why);
  if (record->room != room || record->deal != deal.number)
    return Fail(deal, "the revealed record is another deal's");
  // This is what binds the dealer: the value was fixed before the players' seeds were in, so a
  // dealer seed picked afterwards would not match it. Giving both end iterators makes a difference
  // in length count as a mismatch too.
  if (!std::equal(record->commitment.begin(), record->commitment.end(), deal.commitment.begin(),
                  deal.commitment.end()))
    return Fail(deal, "the revealed seed is not the one the dealer committed to");
  // Order matters as well as membership, since a seat's position decides which cards it gets.
  if (record->seats != deal.dealtSeats)
    return Fail(deal, "the revealed seats are not the ones dealt in");
  const auto order = cards::DealShuffle::Order(record->dealerSeed, record->playerSeeds, 52);
  // Stored before the comparisons below, so hands shown by other devices can still be checked when
  // one of those fails. A return above this line leaves the deck empty, which CheckShownHand takes
  // as nothing to compare with.
  deal.deck.assign(order.begin(), order.end());
  // An empty result means the seat was not dealt in. For two seats, index 0 takes positions 0, 2
  // and 4 of the order.
  auto handAt = [&](int32_t seat) -> Bytes {
    const auto it = std::find(record->seats.begin(), record->seats.end(), seat);
    if (it == record->seats.end())
      return {};
    const size_t index = static_cast<size_t>(it - record->seats.begin());
    const size_t players = record->seats.size();
    return Bytes{static_cast<uint8_t>(order[index]), static_cast<uint8_t>(order[index + players]),
                 static_cast<uint8_t>(order[index + 2 * players])};
  };
  if (deal.mySeat != 0 && handAt(deal.mySeat) != deal.myCards)
    return Fail(deal, "this device's cards were not dealt from the revealed deck: got " +
                          CardText(deal.myCards[0]) + CardText(deal.myCards[1]) +
                          CardText(deal.myCards[2]));
  if (deal.mySeat != 0)
    deal.handsChecked.insert(deal.mySeat);
  for (const auto& verdict : deal.verdicts) {
    std::vector<PrivateHand> hands;
    std::vector<Bytes> bare;
    for (int32_t seat : verdict.seats) {
      bare.push_back(handAt(seat));
      if (bare.back().empty())
        return Fail(deal, "a verdict names seat " + std::to_string(seat) + ", never dealt in");
    }
    // Hands withheld on arrival left the signature unchecked, since its text includes them. They
    // are filled in from the deck here, so the signature holds only if the dealer judged those
    // very cards. A verdict with one seat compared nothing and is checked with no hands in its
    // text.
    if (verdict.hands.empty()) {
      for (size_t i = 0; i < verdict.seats.size(); ++i)
        if (verdict.seats.size() > 1)
          hands.push_back({verdict.seats[i], bare[i]});
    } else {
      hands = verdict.hands;
      // Sizes are compared first because the loop below pairs hands and seats by index.
      if (hands.size() != bare.size())
        return Fail(deal, "a verdict shows hands that do not match its seats");
      for (size_t i = 0; i < verdict.seats.size(); ++i)
        if (hands[i].cards != bare[i])
          return Fail(deal, "a hand shown for seat " + std::to_string(verdict.seats[i]) +
                                " was not dealt from the revealed deck");
    }
    if (!PrivateDealText::Verify(PrivateDealText::Verdict(room, verdict.deal, verdict.kind,
                                                          verdict.seats, verdict.winner, hands),
                                 verdict.signature, deal.publicKey))
      return Fail(deal, "a verdict does not match the revealed deck");
    // The signature shows what the dealer said, not that it was right, so the winner is worked out
    // again from the deck's own hands.
    if (WinnerOf(verdict, bare) != verdict.winner)
      return Fail(deal, "a verdict names another winner than the revealed deck gives");
  }
}

}  // namespace platform::net
