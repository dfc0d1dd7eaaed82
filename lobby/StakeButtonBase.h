#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/Button.h"
#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"

namespace lobby {

// What the main menu's stake buttons and the table's switch-table buttons share: a table of
// stake S can be entered with a balance of at least 2 x S, and the button is clickable only
// then. A click on a button that is not clickable changes nothing.
class StakeButtonBase : public platform::Component {
 public:
  platform::Ref<platform::Button> button;  // its interactable flag is the button's state
  int32_t chipStake = 0;
  int32_t TotalBalance = 0;   // the Session's balance as last read
  int32_t TargetBalance = 0;  // twice chipStake
  std::string scene_name;     // the matchmaking scene

  // Reads the Session's balance and sets whether the button is clickable. A balance that is
  // not a number counts as nothing, so the button stays closed. While a withdrawal waits for
  // its answer the balance is not yet what it will be: the button stays closed and looks again
  // shortly.
  void CheckBalance();
  bool IsClickable() const;

  static constexpr double kPendingRecheckSeconds = 0.5;

 protected:
  // A withdrawal sent while the button is open closes it in the next frame; the check then
  // looks again until the answer is in and reads the balance the answer left.
  void Update() override;
  // The button-press cue, when the scene has a sound player.
  void PlayPressCue();
  // Schedules the balance check `delay` seconds from now, replacing one already pending.
  void ScheduleCheck(double delay);
};

}  // namespace lobby
