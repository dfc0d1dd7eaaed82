#pragma once

#include <vector>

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

}  // namespace scenes
