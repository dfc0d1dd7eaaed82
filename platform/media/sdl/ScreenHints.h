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
  // Pictures drawn in a row in place of an object that has no widget (cards face down).
  virtual std::vector<std::string> Pictures(const GameObject& /*object*/) const { return {}; }
};

}  // namespace platform::sdl
