#pragma once

#include <cstdint>
#include <string>

#include "cards/CardData.h"
#include "platform/net/PrivateDealClient.h"

namespace platform {
class Device;
}

namespace table {

class CardTurnManager;

// What a table does differently when its room is private: the relay deals, each device holds
// only its own cards, and the relay's verdicts decide shows, side shows and the winner. The
// table's own messages stay as they are; these helpers are where its steps ask the dealer.
class PrivateTable {
 public:
  // The device's side of the dealer, when its room is private; null at a table its host deals.
  static platform::net::PrivateDealClient* Deals(platform::Device& device);
  // The dealer's side, when this device saw the deal being played here dealt (it was at the
  // table when the dealer dealt it). A device that sat down later holds nothing of the deal to
  // check the host against, and takes the host's word for a deal it has no part in.
  static platform::net::PrivateDealClient* Checking(platform::Device& device);
  // The dealer's verdict of `kind` in the deal being played here, for these two seats (any
  // order; none for the final check), or null.
  static const platform::net::PrivateDealVerdict* Verdict(platform::Device& device,
                                                          platform::net::PrivateCompareKind kind,
                                                          int32_t a = 0, int32_t b = 0);
  // The card record of a pack index from this device's card database; a record no card matches
  // (a face-down card) for anything else.
  static cards::CardData CardOf(platform::Device& device, int index);
  static cards::CardData FaceDown();

  // The dealer has dealt: feed the cards this device may know into the shared card list (its
  // own, and face-down cards for every other seat dealt in), and leave out the seats that were
  // not dealt in.
  static void Dealt(platform::Device& device, const platform::net::PrivateDealClient::Deal& deal);
  // The dealer has told the rank records of hands it showed this device: they go into the
  // table's store of records, and its round controller's list, as every device's records do at
  // a table its host deals.
  static void Ranked(platform::Device& device, const platform::net::PrivateDealClient::Deal& deal,
                     const platform::net::PrivateDealRanks& ranks);
  // The dealer has shown this device hands (a show's, a side show's it is in, or the final
  // check's): the table's screen turns them face up.
  static void Shown(platform::Device& device, const platform::net::PrivateDealVerdict& verdict);
  // The dealer has revealed a deal: its check is the table's to show.
  static void Checked(platform::Device& device, const platform::net::PrivateDealClient::Deal& deal);
};

}  // namespace table
