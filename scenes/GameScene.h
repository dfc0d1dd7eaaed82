#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "platform/engine/EventSystem.h"

#include "scenes/GameScenePaths.h"

namespace platform {
class Device;
}
namespace table {
class PlayerController;
}

namespace scenes {

// Registers scene 3, "Game", and the networked templates it uses ("PlayerController 1",
// "PlayerManager") on the device. Call once per device, before joining a room.
void RegisterGameScene(platform::Device& device);

// This device's own seat at the table, or null (not seated yet, or not in the scene).
table::PlayerController* OwnSeat(platform::Device& device);
// Every seat object on the device, in ascending seat id.
std::vector<table::PlayerController*> Seats(platform::Device& device);
// The question the exit button asks mid-deal, for a stake of `staked` chips.
std::string ExitQuestion(int32_t staked);
// Leaves the table as a person does: presses Exit and, when it asks, Leave. Done once the
// leaving has started.
platform::EventSystem::Result PressExit(platform::Device& device);

}  // namespace scenes
