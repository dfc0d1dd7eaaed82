/*
 * Shows the panel while LoadLevel reports leaving and hides it otherwise, calling SetActive only
 * when the state has to change.
 */
#include "scenes/LeavingNotice.h"

#include "lobby/LoadLevel.h"
#include "platform/engine/Device.h"

namespace scenes {

void LeavingNotice::Update() {
  if (!panel)
    return;
  auto* level = lobby::LoadLevel::Instance.Get(GetDevice());
  const bool leaving = level && level->IsLeaving();
  if (panel->activeSelf() != leaving)
    panel->SetActive(leaving);
}

}  // namespace scenes
