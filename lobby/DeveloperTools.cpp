/*
 * Looks up the developer hooks in the device's service registry and routes a balance change
 * through them. An installed sendBalance hook comes first. Without one, the wallet's own updater
 * is used where its header was present at build time.
 */
#include "lobby/DeveloperTools.h"

#include <memory>

#include "platform/engine/Device.h"

#if __has_include("wallet/BalanceUpdate.h")
#include "wallet/BalanceUpdate.h"
#define THREECARD_LOBBY_HAS_WALLET 1
#endif

namespace lobby {

namespace {

DeveloperTools* Find(platform::Device& device) {
  return device.GetServices().Get<DeveloperTools>();
}

}  // namespace

void DeveloperTools::Install(platform::Device& device, DeveloperTools tools) {
  device.GetServices().Set<DeveloperTools>(std::make_shared<DeveloperTools>(std::move(tools)));
}

bool DeveloperTools::BalanceToolsOn(platform::Device& device) {
  const DeveloperTools* tools = Find(device);
  return tools && tools->balanceTools;
}

bool DeveloperTools::HasBalanceUpdater(platform::Device& device) {
  if (const DeveloperTools* tools = Find(device); tools && tools->sendBalance)
    return true;
#ifdef THREECARD_LOBBY_HAS_WALLET
  return wallet::BalanceUpdate::Instance.Get(device) != nullptr;
#else
  return false;
#endif
}

bool DeveloperTools::SendBalance(platform::Device& device, int32_t newBalance) {
  // The hook's answer is final: a false from it is returned as it is and does not fall through to
  // the wallet's updater.
  if (DeveloperTools* tools = Find(device); tools && tools->sendBalance)
    return tools->sendBalance(device, newBalance);
#ifdef THREECARD_LOBBY_HAS_WALLET
  if (auto* updater = wallet::BalanceUpdate::Instance.Get(device)) {
    updater->SendBalanceUpdateRequest(newBalance);
    return true;
  }
#endif
  return false;
}

}  // namespace lobby
