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
  auto* tables = TableSetScript::Instance.Get(GetDevice());
  auto* level = LoadLevel::Instance.Get(GetDevice());
  if (!level || chipStake == 0) {
    if (tables)
      tables->chipStake = chipStake;
    return;
  }
  // Out of the room already but not yet at the next table: the leave under way decides where
  // the device goes, and this press changes nothing.
  if (level->IsLeaving()) {
    Log().Info("Already leaving the room.");
    return;
  }
  auto* net = platform::net::NetworkService::Of(GetDevice());
  if (!net || !net->InRoom()) {
    // Not at a table: there is nothing to leave, only the stake to remember.
    if (tables)
      tables->chipStake = chipStake;
    level->startingMoney = chipStake;
    return;
  }
  // The stake changes once the device is out of this room (LoadLevel does it as the new scene
  // loads), so the table it still sits at never charges the new one. A press while a leave is
  // under way is refused there and records nothing: the first switch's stake stands.
  if (level->SwitchTable(chipStake, scene_name, deactivPanel) && tables)
    tables->chipStake = chipStake;
}

}  // namespace lobby
