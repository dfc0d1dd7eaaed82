#include "lobby/SwitchRoom.h"

#include "lobby/LoadLevel.h"
#include "lobby/TableSetScript.h"
#include "platform/engine/Device.h"
#include "platform/net/NetworkService.h"

namespace lobby {

void SwitchRoom::Start() {
  CheckBalance();
}

void SwitchRoom::OnEnable() {
  ScheduleCheck(0.3);
}

void SwitchRoom::OnClick() {
  PlayPressCue();
  if (!IsClickable())
    return;
  if (auto* tables = TableSetScript::Instance.Get(GetDevice()))
    tables->chipStake = chipStake;
  auto* level = LoadLevel::Instance.Get(GetDevice());
  if (!level || chipStake == 0)
    return;
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!net || !net->InRoom()) {
    // Not at a table: there is nothing to leave, only the stake to remember.
    level->startingMoney = chipStake;
    return;
  }
  // The stake changes once the device is out of this room (LoadLevel does it as the new scene
  // loads), so the table it still sits at never charges the new one.
  level->SwitchTable(chipStake, scene_name, deactivPanel);
}

}  // namespace lobby
