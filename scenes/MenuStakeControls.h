#pragma once

#include <cstdint>
#include <string>

namespace platform {
class Device;
class GameObject;
}  // namespace platform

namespace scenes {

// The stake buttons, authored once for the scenes that hold them. A button of stake S is named
// "Stake" followed by S ("Stake100") under the parent it is added to.
std::string StakeButtonName(int32_t stake);

// The device's persistent LoadLevel, as a root object of the scene being built. A scene that
// comes later brings its own copy, which removes itself.
void AddLoadLevel(platform::Device& device);

// Main menu: the five stake buttons (10, 50, 100, 500, 1000) under `parent`, each opening the
// matchmaking scene, plus the menu's scene loader (TableSetScript), its start (MainMenuManager,
// which fetches the notice) and the LoadLevel the back key needs.
void AddMenuStakeControls(platform::Device& device, platform::GameObject& parent);

// Table: the five switch-table buttons under `parent`; `deactivPanel` (may be null) is hidden
// once a switch loads the matchmaking scene. Adds the table scene's TableSetScript too.
void AddSwitchTableControls(platform::Device& device, platform::GameObject& parent,
                            platform::GameObject* deactivPanel);

}  // namespace scenes
