/*
 * Forwards a tap to the device's LoadLevel, and does nothing when there is none.
 */
#include "lobby/ExitBtn.h"

#include "lobby/LoadLevel.h"
#include "platform/engine/Device.h"

namespace lobby {

void ExitBtn::OnClick() {
  auto* level = LoadLevel::Instance.Get(GetDevice());
  if (!level)
    return;
  level->LoadPreviews();
  Log().Info("Load Preves scenes");
}

}  // namespace lobby
