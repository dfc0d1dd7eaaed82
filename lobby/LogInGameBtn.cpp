#include "lobby/LogInGameBtn.h"

#include "lobby/LoadLevel.h"
#include "lobby/TableSetScript.h"
#include "platform/engine/Device.h"

namespace lobby {

void LogInGameBtn::Start() {
  CheckBalance();
}

void LogInGameBtn::OnEnable() {
  // The balance may arrive just after the menu opens: look again a moment later.
  ScheduleCheck(1.0);
  PlayPressCue();
}

void LogInGameBtn::OnClick() {
  PlayPressCue();
  if (!IsClickable())
    return;
  if (auto* tables = TableSetScript::Instance.Get(GetDevice()))
    tables->chipStake = chipStake;
  if (auto* level = LoadLevel::Instance.Get(GetDevice()))
    level->startingMoney = chipStake;
  if (chipStake == 0)
    return;
  if (auto* tables = TableSetScript::Instance.Get(GetDevice()))
    tables->LoadScene(scene_name);
  else
    GetDevice().Scenes().LoadScene(scene_name);
}

}  // namespace lobby
