/*
 * Runs a room's private deals, one at a time, from the dealer's side. Start commits to a secret
 * seed and asks the seats for theirs; the last seed, a departure or the deadline leads to
 * DealCards, which orders the deck from all seeds and sends out the hands. Compare then judges
 * pairs, and Finish names the winner and calls Reveal, which publishes the seeds and drops the
 * deal. The phase in deal_ decides which requests are accepted. Requests return nothing on success
 * and the reason when refused.
 */
#include "platform/net/PrivateDealer.h"

#include <algorithm>

#include "cards/DealRecord.h"
#include "cards/HandEvaluator.h"
#include "platform/net/PrivateDealText.h"

namespace platform::net {
namespace {

Bytes ToBytes(const auto& array) {
  return Bytes(array.begin(), array.end());
}

// Reads three cards without checking the size, so a caller must first know that the seat is dealt
// in: HandOf gives an empty hand otherwise.
cards::HandValue Evaluate(const Bytes& hand) {
  return cards::HandEvaluator::Evaluate({cards::DealRecord::PackCard(hand[0]),
                                         cards::DealRecord::PackCard(hand[1]),
                                         cards::DealRecord::PackCard(hand[2])});
}

bool Contains(const std::vector<int32_t>& seats, int32_t seat) {
  return std::find(seats.begin(), seats.end(), seat) != seats.end();
}

}  // namespace

// The position among the seats dealt in, not among those asked. If seats 10, 20 and 30 were asked
// and 20 sent no seed, seat 30 has index 1.
std::optional<size_t> PrivateDealer::DealtIndex(int32_t seat) const {
  if (!deal_)
    return std::nullopt;
  const auto it = std::find(deal_->dealt.begin(), deal_->dealt.end(), seat);
  if (it == deal_->dealt.end())
    return std::nullopt;
  return static_cast<size_t>(it - deal_->dealt.begin());
}

// Cards go round the table one at a time, so a hand is spread through the deck. With 3 players,
// index 1 holds positions 1, 4 and 7. Hands are worked out from the order each time, and are empty
// before the deal.
Bytes PrivateDealer::HandOf(int32_t seat) const {
  const auto index = DealtIndex(seat);
  if (!index || deal_->phase != Phase::Dealt)
    return {};
  const size_t players = deal_->dealt.size();
  Bytes hand;
  for (size_t card = 0; card < 3; ++card)
    hand.push_back(static_cast<uint8_t>(deal_->order[*index + card * players]));
  return hand;
}

std::optional<std::string> PrivateDealer::Start(const Room& room, ActorNumber from,
                                                PrivateDealStart& m, double now) {
  if (from != room.master)
    return "Only the room's master client starts a deal.";
  if (m.seats.size() < 2 || m.seats.size() > kMaxPrivateSeats)
    return "A deal needs 2 to " + std::to_string(kMaxPrivateSeats) + " seats.";
  // One seat a player is relied on later: Seed finds the seat by its owner, and DealCards sends
  // each member a single hand.
  std::set<ActorNumber> owners;
  for (int32_t seat : m.seats) {
    const ActorNumber owner = ActorOfViewId(seat);
    const bool present = std::any_of(room.members.begin(), room.members.end(),
                                     [owner](const Member& x) { return x.actor == owner; });
    if (IsSceneViewId(seat) || seat <= 0 || !present)
      return "Seat " + std::to_string(seat) + " has no player in the room.";
    if (!owners.insert(owner).second)
      return "A player holds one seat of a deal.";
  }
  // A deal its host left unfinished is closed first, so its seeds are still revealed.
  if (deal_ && deal_->phase == Phase::Dealt)
    Reveal(room);
  Round round;
  round.number = nextDeal_++;
  // The seats are moved out only after the last check, so a refused request keeps its list.
  round.seats = std::move(m.seats);
  // The seed is fixed and its commitment sent before any player's seed is accepted, so the dealer
  // cannot pick its own to suit theirs.
  round.dealerSeed = seeds_ ? seeds_() : cards::DealShuffle::FreshSeed();
  round.commitment = cards::DealShuffle::Commit(round.dealerSeed);
  round.deadline = now + kPrivateSeedTimeout;
  deal_ = std::move(round);

  PrivateDealCommitment commitment;
  commitment.deal = deal_->number;
  commitment.seats = deal_->seats;
  commitment.commitment = ToBytes(deal_->commitment);
  commitment.publicKey = ToBytes(key_.publicKey);
  commitment.signature =
      PrivateDealText::Sign(PrivateDealText::Commitment(room.name, commitment.deal,
                                                        commitment.seats, commitment.commitment),
                            key_.secretKey.data());
  for (const auto& member : room.members)
    room.send(member.client, commitment);
  return std::nullopt;
}

// Takes one seed from each asked player while the deal is collecting. The seat is found from the
// sender, so a player cannot send a seed for someone else. The seed that completes the set deals
// the cards within this call.
std::optional<std::string> PrivateDealer::Seed(const Room& room, ActorNumber from,
                                               const PrivateDealSeed& m) {
  if (!deal_ || m.deal != deal_->number || deal_->phase != Phase::Collecting)
    return "Seed for deal " + std::to_string(m.deal) + " is late or for no deal.";
  if (m.seed.size() != cards::DealShuffle::kSeedBytes)
    return "A seed holds " + std::to_string(cards::DealShuffle::kSeedBytes) + " bytes.";
  const auto seat = std::find_if(deal_->seats.begin(), deal_->seats.end(),
                                 [from](int32_t s) { return ActorOfViewId(s) == from; });
  if (seat == deal_->seats.end())
    return "No seat of this player is asked for a seed.";
  cards::DealShuffle::Seed seed;
  std::copy(m.seed.begin(), m.seed.end(), seed.begin());
  // emplace leaves an existing entry alone, so the first seed stands and a second is refused.
  if (!deal_->seeds.emplace(*seat, seed).second)
    return "This seat's seed has come already.";
  if (deal_->seeds.size() == deal_->seats.size())
    DealCards(room);
  return std::nullopt;
}

// The leaving player is passed over explicitly, so the result is the same whether or not the
// room's member list still holds them. Seats whose seed came before their owner left are still
// dealt in.
void PrivateDealer::MemberLeft(const Room& room, ActorNumber actor) {
  if (!deal_ || deal_->phase != Phase::Collecting)
    return;
  // Everyone still owing a seed may be gone now: deal to the seats whose seeds came.
  const bool waitsForOthers =
      std::any_of(deal_->seats.begin(), deal_->seats.end(), [this, &room, actor](int32_t s) {
        const ActorNumber owner = ActorOfViewId(s);
        return owner != actor && !deal_->seeds.count(s) &&
               std::any_of(room.members.begin(), room.members.end(),
                           [owner](const Member& x) { return x.actor == owner; });
      });
  if (!waitsForOthers)
    DealCards(room);
}

// The fallback for a player who stays but never answers: at the deadline the cards go to the seats
// whose seeds have come. The time must be on the same clock as the one given to Start.
void PrivateDealer::Tick(const Room& room, double now) {
  if (deal_ && deal_->phase == Phase::Collecting && deal_->deadline && now >= *deal_->deadline)
    DealCards(room);
}

void PrivateDealer::DealCards(const Room& room) {
  Round& d = *deal_;
  // The phase changes first because HandOf gives empty hands in any other, and so that late seeds
  // are refused.
  d.phase = Phase::Dealt;
  // Seeds are gathered in the order of the asked seats, not of arrival, and dealt grows alongside
  // them. Reveal lists the seeds in that same order, which anyone recomputing the deck needs.
  std::vector<cards::DealShuffle::Seed> seeds;
  for (int32_t seat : d.seats)
    if (auto it = d.seeds.find(seat); it != d.seeds.end()) {
      d.dealt.push_back(seat);
      seeds.push_back(it->second);
    }
  d.order = cards::DealShuffle::Order(d.dealerSeed, seeds, 52);
  if (tamper_ && tamper_->first < d.order.size()) {
    // Swap so the deck stays a deck: only the seeds' check can tell. The card comes from the
    // undealt rest of the deck when the one asked for is dealt (in place, or in another hand),
    // so exactly one hand changes, and always.
    const auto at = d.order.begin() + static_cast<std::ptrdiff_t>(tamper_->first);
    // The dealt cards fill the first three positions per player: with 3 players positions 0 to 8,
    // so the undealt rest starts at 9.
    const auto undealt = d.order.begin() + static_cast<std::ptrdiff_t>(
                                               std::min(d.order.size() - 1, 3 * d.dealt.size()));
    auto other = std::find(d.order.begin(), d.order.end(), tamper_->second);
    if (other < undealt)
      other = undealt;
    std::iter_swap(at, other);
    tamper_.reset();
  }
  for (const auto& member : room.members) {
    PrivateDealCards message;
    message.deal = d.number;
    message.dealt = d.dealt;
    // A member without a dealt seat still gets the list of seats dealt in, but no cards.
    for (int32_t seat : d.dealt)
      if (ActorOfViewId(seat) == member.actor) {
        message.seat = seat;
        message.cards = HandOf(seat);
      }
    if (!member.handProofs) {
      room.send(member.client, std::move(message));
      continue;
    }
    // Signed, so the device can later show every other device what it was sent and nobody can
    // show a hand the dealer did not send.
    PrivateDealSealedCards sealed{
        message.deal, std::move(message.dealt), message.seat, std::move(message.cards), {}};
    // Start refuses seat numbers of 0 and below, so 0 can stand for a member who holds no hand;
    // there is nothing to sign then.
    if (sealed.seat != 0)
      sealed.signature = PrivateDealText::Sign(
          PrivateDealText::Hand(room.name, sealed.deal, sealed.seat, sealed.cards),
          key_.secretKey.data());
    room.send(member.client, std::move(sealed));
  }
  // Fewer than two dealt in is no deal to play: it ends here and its seeds are shown.
  if (d.dealt.empty())
    deal_.reset();
  else if (d.dealt.size() < 2)
    Reveal(room);
}

// Keeps a hand for the revealed record, once per seat. It must run before Reveal drops the deal.
void PrivateDealer::MarkShown(int32_t seat) {
  auto& shown = deal_->shown;
  if (std::none_of(shown.begin(), shown.end(), [seat](const auto& s) { return s.first == seat; }))
    shown.emplace_back(seat, HandOf(seat));
}

// Sends a verdict to the whole room, with the hands to those allowed to see them. When everyone
// sees them the two actor arguments play no part.
void PrivateDealer::SendVerdict(const Room& room, PrivateDealVerdict verdict, ActorNumber onlyA,
                                ActorNumber onlyB, bool everyoneSees) {
  // Signed while the hands are still in it. A blind copy keeps this signature, so it can be
  // checked only once the hands are known and put back into the text.
  verdict.signature =
      PrivateDealText::Sign(PrivateDealText::Verdict(room.name, verdict.deal, verdict.kind,
                                                     verdict.seats, verdict.winner, verdict.hands),
                            key_.secretKey.data());
  // The table's rank records of the shown hands are the dealer's too, read by whoever sees the
  // hands: no device writes a record for a hand it was never dealt.
  PrivateDealRanks ranks{verdict.deal, verdict.kind, verdict.seats, {}, {}};
  for (const auto& hand : verdict.hands)
    ranks.ranks.push_back(
        {hand.seat, cards::HandEvaluator::FormatRankRecord(Evaluate(hand.cards))});
  if (!ranks.ranks.empty())
    ranks.signature = PrivateDealText::Sign(
        PrivateDealText::Ranks(room.name, ranks.deal, ranks.kind, ranks.seats, ranks.ranks),
        key_.secretKey.data());
  for (const auto& member : room.members) {
    if (everyoneSees || member.actor == onlyA || member.actor == onlyB) {
      room.send(member.client, verdict);
      if (member.handProofs && !ranks.ranks.empty())
        room.send(member.client, ranks);
    } else {
      PrivateDealVerdict blind = verdict;
      blind.hands.clear();
      room.send(member.client, std::move(blind));
    }
  }
}

// Judges two dealt hands for a show or a side show. A show fixes the deal's winner and ends all
// comparing; a side show puts the loser out and leaves the others playing. Each refusal comes
// before anything is changed.
std::optional<std::string> PrivateDealer::Compare(const Room& room, ActorNumber from,
                                                  const PrivateDealCompare& m) {
  if (!deal_ || m.deal != deal_->number || deal_->phase != Phase::Dealt)
    return "No running deal " + std::to_string(m.deal) + " to compare hands in.";
  const auto kind = static_cast<PrivateCompareKind>(m.kind);
  if (kind != PrivateCompareKind::Show && kind != PrivateCompareKind::SideShow)
    return "Unknown comparison.";
  if (m.requester == m.asked || !DealtIndex(m.requester) || !DealtIndex(m.asked))
    return "Both seats of a comparison must be dealt in.";
  if (ActorOfViewId(m.requester) != from && ActorOfViewId(m.asked) != from)
    return "Only a player of the two compares their hands.";
  if (deal_->showWinner)
    return "The deal's show is decided already.";
  if (deal_->out.count(m.requester) || deal_->out.count(m.asked))
    return "A seat that lost a side show compares no more.";
  // Putting the smaller seat first makes 5 against 3 the same pair as 3 against 5, so swapping the
  // roles does not get a second comparison. This comes after the other checks, so a refused
  // request does not use up the pair.
  const auto pair = std::minmax(m.requester, m.asked);
  if (!deal_->compared.insert(pair).second)
    return "These two hands are compared already.";

  const Bytes a = HandOf(m.requester);
  const Bytes b = HandOf(m.asked);
  // A complete tie goes to the asked player.
  const bool requesterWins = cards::HandEvaluator::CompareHands(Evaluate(a), Evaluate(b)) == 1;
  PrivateDealVerdict verdict;
  verdict.deal = deal_->number;
  verdict.kind = m.kind;
  verdict.seats = {m.requester, m.asked};
  verdict.winner = requesterWins ? m.requester : m.asked;
  verdict.hands = {{m.requester, a}, {m.asked, b}};
  if (kind == PrivateCompareKind::Show) {
    deal_->showWinner = verdict.winner;
    MarkShown(m.requester);
    MarkShown(m.asked);
    SendVerdict(room, std::move(verdict), 0, 0, true);
  } else {
    // Only the two players see these hands, so they are not marked as shown and do not enter the
    // record's shown hands.
    deal_->out.insert(requesterWins ? m.asked : m.requester);
    SendVerdict(room, std::move(verdict), ActorOfViewId(m.requester), ActorOfViewId(m.asked),
                false);
  }
  return std::nullopt;
}

// Closes the deal with a final verdict and then the reveal. After a show the winner is already
// fixed and the master's list of seats is not used.
std::optional<std::string> PrivateDealer::Finish(const Room& room, ActorNumber from,
                                                 const PrivateDealFinish& m) {
  if (from != room.master)
    return "Only the room's master client ends a deal.";
  if (!deal_ || m.deal != deal_->number || deal_->phase != Phase::Dealt)
    return "No running deal " + std::to_string(m.deal) + " to end.";
  PrivateDealVerdict verdict;
  verdict.deal = deal_->number;
  verdict.kind = static_cast<int32_t>(PrivateCompareKind::Final);
  if (deal_->showWinner) {
    // A show settles the deal; its two hands are the ones compared.
    for (const auto& [seat, hand] : deal_->shown) {
      verdict.seats.push_back(seat);
      verdict.hands.push_back({seat, hand});
    }
    verdict.winner = *deal_->showWinner;
  } else {
    // The master's list can only narrow the field: seats not dealt in are passed over, and a side
    // show's loser stays out even if named.
    for (int32_t seat : deal_->dealt)
      if (Contains(m.seatsIn, seat) && !deal_->out.count(seat))
        verdict.seats.push_back(seat);
    if (verdict.seats.size() == 1) {
      verdict.winner = verdict.seats.front();  // the last one standing shows nothing
    } else if (!verdict.seats.empty()) {
      // As in a show, a complete tie goes to the later hand.
      int32_t best = verdict.seats.front();
      // The best hand so far is kept only if it beats the next one outright. If the first beats
      // the second and ties with the third, the third wins.
      for (size_t i = 1; i < verdict.seats.size(); ++i)
        if (cards::HandEvaluator::CompareHands(Evaluate(HandOf(best)),
                                               Evaluate(HandOf(verdict.seats[i]))) != 1)
          best = verdict.seats[i];
      verdict.winner = best;
      for (int32_t seat : verdict.seats) {
        verdict.hands.push_back({seat, HandOf(seat)});
        MarkShown(seat);
      }
    }
  }
  // The verdict goes first, since Reveal drops the deal and the hands could no longer be worked
  // out.
  SendVerdict(room, std::move(verdict), 0, 0, true);
  Reveal(room);
  return std::nullopt;
}

// Publishes the signed record of the seeds and shown hands to the whole room and ends the deal. It
// needs a deal in place, and callers must not use references into it afterwards.
void PrivateDealer::Reveal(const Room& room) {
  const Round& d = *deal_;
  cards::DealRecord record;
  record.room = room.name;
  record.deal = d.number;
  record.seats = d.dealt;
  record.commitment = d.commitment;
  record.dealerSeed = d.dealerSeed;
  // Every seat in dealt got there by having a seed, so the lookup cannot fail.
  for (int32_t seat : d.dealt)
    record.playerSeeds.push_back(d.seeds.at(seat));
  for (const auto& [seat, hand] : d.shown)
    record.shown[seat] = {cards::DealRecord::PackCard(hand[0]),
                          cards::DealRecord::PackCard(hand[1]),
                          cards::DealRecord::PackCard(hand[2])};
  record.Sign(key_.secretKey);
  PrivateDealReveal reveal{d.number, record.ToJson()};
  for (const auto& member : room.members)
    room.send(member.client, reveal);
  // d refers into deal_, so its number is read before the reset.
  lastRevealed_ = d.number;
  deal_.reset();
}

// Passes a player's own hand on to the other devices that take hand proofs. Deal numbers only rise
// and a dealt round is revealed before the next begins, so the last revealed number is enough to
// tell whether a hand may be shown.
std::optional<std::string> PrivateDealer::Proof(const Room& room, ActorNumber from,
                                                const PrivateDealHandProof& m) {
  // Before the seeds are out a hand handed round would show cards still in play.
  if (m.deal <= 0 || m.deal > lastRevealed_)
    return "Deal " + std::to_string(m.deal) + "'s hands are not shown before its seeds are.";
  if (IsSceneViewId(m.seat) || ActorOfViewId(m.seat) != from)
    return "A player shows the hand of its own seat only.";
  // Hands of past deals are not kept, so the dealer's own signature is the evidence. It covers the
  // room, deal, seat and cards, and changing one of them makes the check fail.
  if (m.cards.size() != 3 ||
      !PrivateDealText::Verify(PrivateDealText::Hand(room.name, m.deal, m.seat, m.cards),
                               m.signature, ToBytes(key_.publicKey)))
    return "This hand is not one the dealer sent.";
  const PrivateDealHandShown shown{from, m.deal, m.seat, m.cards, m.signature};
  for (const auto& member : room.members)
    if (member.actor != from && member.handProofs)
      room.send(member.client, shown);
  return std::nullopt;
}

}  // namespace platform::net
