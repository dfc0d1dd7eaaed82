/*
 * Makes one button per table stake, pairing a pressable button with a stake component whose type
 * decides what a press does: LogInGameBtn on the main menu, SwitchRoom at the table. Both builders
 * walk the same stake list and add a TableSetScript to the parent before the buttons. The menu
 * builder also adds the LoadLevel and the MainMenuManager.
 */
#include "scenes/MenuStakeControls.h"

#include "lobby/LoadLevel.h"
#include "lobby/LogInGameBtn.h"
#include "lobby/MainMenuManager.h"
#include "lobby/SceneFlow.h"
#include "lobby/SwitchRoom.h"
#include "lobby/TableSetScript.h"
#include "platform/engine/Button.h"
#include "platform/engine/Device.h"
#include "platform/engine/Text.h"

namespace scenes {

using platform::Device;
using platform::GameObject;
using platform::Ref;

namespace {

// T must have the fields button, chipStake and scene_name and a method OnClick. For a stake of 100
// the object is named "Stake100" and its label reads "100".
template <class T>
T& StakeButton(Device& d, GameObject& parent, int32_t stake) {
  GameObject& object = d.CreateObject(StakeButtonName(stake), &parent);
  auto& button = object.AddComponent<platform::Button>();
  d.CreateObject("Label", &object).AddComponent<platform::Text>().text = std::to_string(stake);
  auto& stakeButton = object.AddComponent<T>();
  stakeButton.button = &button;
  stakeButton.chipStake = stake;
  stakeButton.scene_name = lobby::scene::kMatchmakingName;
  Ref<T> target(stakeButton);
  button.onClick.Connect(button, [target] {
    if (target)
      target->OnClick();
  });
  return stakeButton;
}

}  // namespace

std::string StakeButtonName(int32_t stake) {
  return "Stake" + std::to_string(stake);
}

void AddLoadLevel(Device& d) {
  d.CreateObject("LoadLevel").AddComponent<lobby::LoadLevel>();
}

void AddMenuStakeControls(Device& d, GameObject& parent) {
  auto scope = d.Build();
  AddLoadLevel(d);
  d.CreateObject("TableSetScript", &parent).AddComponent<lobby::TableSetScript>();
  d.CreateObject("MainMenuManager", &parent).AddComponent<lobby::MainMenuManager>();
  for (int32_t stake : lobby::scene::kTableStakes)
    StakeButton<lobby::LogInGameBtn>(d, parent, stake);
}

void AddSwitchTableControls(Device& d, GameObject& parent, GameObject* deactivPanel) {
  auto scope = d.Build();
  d.CreateObject("TableSetScript", &parent).AddComponent<lobby::TableSetScript>();
  for (int32_t stake : lobby::scene::kTableStakes) {
    auto& button = StakeButton<lobby::SwitchRoom>(d, parent, stake);
    // With no panel given, the component's field keeps its default value.
    if (deactivPanel)
      button.deactivPanel = deactivPanel;
  }
}

}  // namespace scenes
