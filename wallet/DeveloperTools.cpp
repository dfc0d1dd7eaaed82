/*
 * Keeps the developer settings as a service of the device and routes a developer's balance to its
 * receiver. An installed sendBalance function takes precedence; otherwise the device's
 * BalanceUpdate instance is used.
 */
#include "wallet/DeveloperTools.h"

#include <memory>

#include "platform/engine/Device.h"

#include "wallet/BalanceUpdate.h"

namespace wallet {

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

// Looks for a receiver in the same order as SendBalance, so the two must change together.
bool DeveloperTools::HasBalanceUpdater(platform::Device& device) {
  if (const DeveloperTools* tools = Find(device); tools && tools->sendBalance)
    return true;
  return BalanceUpdate::Instance.Get(device) != nullptr;
}

bool DeveloperTools::SendBalance(platform::Device& device, int32_t newBalance) {
  if (DeveloperTools* tools = Find(device); tools && tools->sendBalance)
    return tools->sendBalance(device, newBalance);
  if (auto* updater = BalanceUpdate::Instance.Get(device)) {
    // The updater queues the value and sends it in its own routine, so true means handed over, not
    // stored by the backend.
    updater->SendBalanceUpdateRequest(newBalance);
    return true;
  }
  return false;
}

}  // namespace wallet
