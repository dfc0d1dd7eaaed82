#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/sdl/ScreenHints.h"

namespace platform {
class Device;
}
namespace table {
class PlayerController;
}

namespace scenes {

// What the player reads that the widgets leave to the front end: titles in the player's words in
// place of object names, and no room names (made up by the matchmaking, they mean nothing to a
// player). At the table: what each
// of the own buttons costs and why it cannot be pressed, chips and stakes with their unit, one
// status word per seat, the others' cards face down, and which seat is the player's own (at the
// bottom of the ring). It only reads the game; the widgets stay as the game set them.
class PlayerScreenHints final : public platform::sdl::ScreenHints {
 public:
  // The status of a seat packed by its turn's timer.
  static constexpr const char* kTimeRanOut = "Time ran out";
  static constexpr const char* kNotEnoughChips = "Not enough chips";
  // The mark of a private table, before and after its deal has been checked.
  static constexpr const char* kPrivateTable = "Private table";
  static constexpr const char* kPrivateVerified = "Private table \u00b7 Deal verified \u2713";
  static constexpr const char* kPrivateFailed =
      "Private table \u00b7 This deal did not pass its check";
  // How a win by everyone else packing or leaving reads, after "Rahim wins 58 chips".
  static constexpr const char* kLastStanding = " as the last player standing";
  // After who asked whom for a show or side show, until its result shows.
  static constexpr const char* kComparing = ": comparing hands";

  std::optional<std::string> Text(const platform::GameObject& label) const override;
  std::optional<std::string> Heading(const platform::GameObject& card) const override;
  std::string Blocked(const platform::GameObject& control) const override;
  bool Hidden(const platform::GameObject& object) const override;
  int RingOrigin(const platform::GameObject& ring) const override;
  int RingSlot(const platform::GameObject& member) const override;
  std::vector<std::string> Pictures(const platform::GameObject& object) const override;
  std::string Caption(const platform::GameObject& image) const override;
  std::optional<Flight> FlightOf(const platform::GameObject& object) const override;
  float DealProgress(const platform::GameObject& object) const override;
  // How long a hand takes from the dealer's place to its seat.
  static constexpr double kDealSeconds = 0.6;

  // The word a seat's status shows: "Blind", "Seen", "Packed" or "Show" once the seat holds
  // cards; empty before.
  static std::string StatusWord(const table::PlayerController& seat);
  // A hand in a player's words ("Pair of Kings", "Trail of Aces", "Ace high") from its three
  // cards' names ("King of Hearts"); empty unless they are three cards.
  static std::string HandWords(const std::vector<std::string>& cardNames);
  // What the own call and show buttons stake now, as the round controller will take it.
  static int CallCost(const table::PlayerController& own);
  static int ShowCost(const table::PlayerController& own, bool show);

 private:
  // Each phone's seats by seat id to their places: a seat keeps its place while it is at the
  // table, whatever the seating does with the positions when others come and go.
  mutable std::map<const platform::Device*, std::map<int32_t, int>> places_;
  // Each phone's seats by seat id to the deal whose cards they were last seen dealt and when.
  struct Dealt {
    int64_t deal;
    double at;
  };
  mutable std::map<const platform::Device*, std::map<int32_t, Dealt>> dealt_;
};

}  // namespace scenes
