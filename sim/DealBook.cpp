/*
 * Keeps the running record of one deal from the table's messages and notes what does not add up as
 * text in its divergences. The caller routes each message here and counts payouts itself, before
 * calling Payout. Results are counted here. CheckPaid runs once at the close, when pot, cut and
 * payment are final.
 */
#include "sim/DealBook.h"

#include <algorithm>

namespace sim {

namespace net = platform::net;

void DealBook::Card(DealRecord& d, int32_t seat, const net::RemoteCall& call) {
  if (call.args.size() > 1)
    if (const auto* dict = std::get_if<net::WireDict>(&call.args[1])) {
      auto text = [&](const char* key) {
        const auto* v = dict->Find(key);
        const auto* s = v ? std::get_if<std::string>(v) : nullptr;
        return s ? *s : std::string();
      };
      std::string& hand = d.hands[seat];
      if (!hand.empty())
        hand += ' ';
      // A card whose rank or suit is missing or not text is still added, with an empty string in
      // that place.
      hand += ShortCard(text("rank"), text("suit"));
    }
  if (std::find(d.seats.begin(), d.seats.end(), seat) == d.seats.end()) {
    d.seats.push_back(seat);
    std::sort(d.seats.begin(), d.seats.end());
  }
}

void DealBook::Stake(DealRecord& d, int32_t seat, int32_t amount) {
  if (d.payouts > 0)
    d.divergences.push_back("seat " + std::to_string(seat) + " staked " + std::to_string(amount) +
                            " after the payout");
  d.stakes[seat] += amount;
  d.pot += amount;
}

void DealBook::Result(DealRecord& d, int32_t winner, double now) {
  ++d.results;
  // Later results are just counted, for CheckPaid to report; the first one stands.
  if (d.results != 1)
    return;
  d.winner = winner;
  d.resultTime = now;
  d.end = d.showRequester != 0 ? "show" : "last-standing";
}

void DealBook::Payout(DealRecord& d, const net::RemoteCall& call, int32_t seat) {
  // The caller has already counted this payout, so 1 means the first.
  if (d.payouts != 1)
    return;
  d.paid = IntArg(call, 0);
  d.cut = IntArg(call, 1);
  if (seat != d.winner)
    d.divergences.push_back("paid seat " + StrArg(call, 2) + ", but the winner is " +
                            std::to_string(d.winner));
}

void DealBook::CheckPaid(DealRecord& d) {
  auto fault = [&](std::string what) { d.divergences.push_back(std::move(what)); };
  if (d.results > 1)
    fault("the result was shown " + std::to_string(d.results) + " times");
  if (d.payouts > 1)
    fault("the pot was paid " + std::to_string(d.payouts) + " times");
  if (d.payouts < 1)
    return;
  if (d.cut != ExpectedCut(d.pot))
    fault("cut " + std::to_string(d.cut) + " for a pot of " + std::to_string(d.pot) +
          ", expected " + std::to_string(ExpectedCut(d.pot)));
  // With a pot of 1000 and a cut of 20, paid has to be 980.
  if (d.paid + d.cut != d.pot)
    fault("paid " + std::to_string(d.paid) + " + cut " + std::to_string(d.cut) +
          " is not the pot " + std::to_string(d.pot));
}

}  // namespace sim
