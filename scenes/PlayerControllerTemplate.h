#pragma once

namespace platform {
class Device;
}

namespace scenes {

// The networked seat template "PlayerController 1", the chip token and the card visual the
// table uses, registered on the device.
class PlayerControllerTemplate {
 public:
  static constexpr const char* kChipToken = "ChipToken";
  static constexpr const char* kCardVisual = "CardVisual";
  static void Register(platform::Device& device);
};

}  // namespace scenes
