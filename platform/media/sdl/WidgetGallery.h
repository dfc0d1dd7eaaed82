#pragma once

namespace platform {
class Device;
}

namespace platform::sdl {

// A screen holding one of every widget kind and every picture the front end draws, so the
// renderer can be seen and tested before the game's own scenes use them all: a card with a
// label, rich text with a link, an input field, a password field, a toggle, a drop-down, an
// enabled and a disabled button; free pictures around it (table, cards, chips, avatars, the
// timer ring half full, an action bubble).
class WidgetGallery {
 public:
  static constexpr const char* kPanel = "Canvas/Gallery";
  static constexpr const char* kLink = "Canvas/Gallery/Notice";
  static constexpr const char* kName = "Canvas/Gallery/Name";
  static constexpr const char* kSecret = "Canvas/Gallery/Secret";
  static constexpr const char* kToggle = "Canvas/Gallery/Remember";
  static constexpr const char* kStake = "Canvas/Gallery/Stake";
  static constexpr const char* kEnabled = "Canvas/Gallery/Play";
  static constexpr const char* kDisabled = "Canvas/Gallery/Locked";
  static constexpr const char* kRing = "Canvas/Seat/Ring";
  static constexpr const char* kLinkAddress = "https://example.org/help";

  static void Build(Device& device);
};

}  // namespace platform::sdl
