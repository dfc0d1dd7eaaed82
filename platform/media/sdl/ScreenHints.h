#pragma once

#include <optional>
#include <string>
#include <vector>

namespace platform {
class GameObject;
}

namespace platform::sdl {

// What a game knows about its screen that its widgets do not say: the front end asks while it
// lays a device out. Every answer is for drawing only; the widgets, and what a bot or a test
// reads from them, stay as the game left them. The defaults change nothing.
class ScreenHints {
 public:
  virtual ~ScreenHints() = default;
  // What a label shows the player in place of its own text ("Chaal" -> "Chaal 20").
  virtual std::optional<std::string> Text(const GameObject& /*label*/) const {
    return std::nullopt;
  }
  // The title a card shows in place of the one made from its name; empty: none.
  virtual std::optional<std::string> Heading(const GameObject& /*card*/) const {
    return std::nullopt;
  }
  // Why the player cannot use a control now; it is drawn dimmed with the reason beside it and
  // takes no touch. Empty: usable.
  virtual std::string Blocked(const GameObject& /*control*/) const { return {}; }
  // Left off the screen although active (a control that only repeats a label beside it).
  virtual bool Hidden(const GameObject& /*object*/) const { return false; }
  // The number of the ring member that sits at the bottom (the player's own seat); -1: none.
  virtual int RingOrigin(const GameObject& /*ring*/) const { return -1; }
  // The place (0 at the bottom, then clockwise) a ring member takes; -1: by its number, turned
  // by RingOrigin. Asked after RingOrigin, once per member and layout.
  virtual int RingSlot(const GameObject& /*member*/) const { return -1; }
  // Words beside a picture-less image that shows an amount (the seconds left on a turn timer).
  virtual std::string Caption(const GameObject& /*image*/) const { return {}; }
  // An object on its way between two that the layout places (a chip token between a seat and
  // the pot): drawn as `picture` that far along the line between their middles, `label` beside
  // it, in place of its own widgets.
  struct Flight {
    const GameObject* from = nullptr;
    const GameObject* to = nullptr;
    float progress = 0;  // 0 at `from`, 1 at `to`
    std::string picture;
    std::string label;
  };
  virtual std::optional<Flight> FlightOf(const GameObject& /*object*/) const {
    return std::nullopt;
  }
  // How far a row of pictures (a hand just dealt) is on its way from the dealer's place to its
  // own, 0 to 1; below 0 or from 1 on, it is where it belongs.
  virtual float DealProgress(const GameObject& /*object*/) const { return -1; }
  // Pictures drawn in a row in place of an object that has no widget (cards face down).
  virtual std::vector<std::string> Pictures(const GameObject& /*object*/) const { return {}; }
};

}  // namespace platform::sdl
