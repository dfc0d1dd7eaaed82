#include "lobby/BMenu.h"

#include "lobby/DeveloperTools.h"
#include "platform/engine/Device.h"

namespace lobby {

void BMenu::LoadScene(const std::string& scene_name) {
  GetDevice().Scenes().LoadScene(scene_name);
  if (!DeveloperTools::BalanceToolsOn(GetDevice()))
    return;
  if (!DeveloperTools::SendBalance(GetDevice(), amount))
    Log().Warning("No balance updater: the amount " + std::to_string(amount) + " was not sent.");
}

}  // namespace lobby
