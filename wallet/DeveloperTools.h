#pragma once

#include <cstdint>
#include <functional>

namespace platform {
class Device;
}

namespace wallet {

// Controls meant for developers only: the I key's fixed balance, the amounts of the BMenu
// buttons and the typed balance of the balance updater's own screen. Each one lets any user set
// their own balance on the backend, so all stay off
// unless the device's wiring turns them on (a developer build, never a player's app).
struct DeveloperTools {
  bool balanceTools = false;
  // Where a developer balance goes. Left empty, the wallet's balance updater takes it; a test
  // puts its own recorder here. Returns false when there is no updater to take it.
  std::function<bool(platform::Device&, int32_t newBalance)> sendBalance;

  static void Install(platform::Device& device, DeveloperTools tools);
  // Off on a device that has no developer tools installed.
  static bool BalanceToolsOn(platform::Device& device);
  // True when a balance updater is there to take a balance.
  static bool HasBalanceUpdater(platform::Device& device);
  // Sends `newBalance` through the updater; false when there is none.
  static bool SendBalance(platform::Device& device, int32_t newBalance);
};

}  // namespace wallet
