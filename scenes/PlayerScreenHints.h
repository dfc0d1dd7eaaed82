#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/media/sdl/ScreenHints.h"

namespace table {
class PlayerController;
}

namespace scenes {

// What the player reads on the table that the table's widgets leave to the front end: what each
// of the own buttons costs and why it cannot be pressed, chips and stakes with their unit, one
// status word per seat, the others' cards face down, and which seat is the player's own (at the
// bottom of the ring). It only reads the game; the widgets stay as the game set them.
class PlayerScreenHints final : public platform::sdl::ScreenHints {
 public:
  static constexpr const char* kNotEnoughChips = "Not enough chips";

  std::optional<std::string> Text(const platform::GameObject& label) const override;
  std::string Blocked(const platform::GameObject& control) const override;
  bool Hidden(const platform::GameObject& object) const override;
  int RingOrigin(const platform::GameObject& ring) const override;
  std::vector<std::string> Pictures(const platform::GameObject& object) const override;

  // The word a seat's status shows: "Blind", "Seen", "Packed" or "Show" once the seat holds
  // cards; empty before.
  static std::string StatusWord(const table::PlayerController& seat);
  // What the own call and show buttons stake now, as the round controller will take it.
  static int CallCost(const table::PlayerController& own);
  static int ShowCost(const table::PlayerController& own, bool show);
};

}  // namespace scenes
