/*
 * Requests the scene first, so navigation never depends on the balance tools, and warns in the log
 * if the amount could not go out.
 */
#include "lobby/BMenu.h"

#include "platform/engine/Device.h"
#include "wallet/DeveloperTools.h"

namespace lobby {

void BMenu::LoadScene(const std::string& scene_name) {
  GetDevice().Scenes().LoadScene(scene_name);
  if (!wallet::DeveloperTools::BalanceToolsOn(GetDevice()))
    return;
  if (!wallet::DeveloperTools::SendBalance(GetDevice(), amount))
    Log().Warning("No balance updater: the amount " + std::to_string(amount) + " was not sent.");
}

}  // namespace lobby
