#pragma once

namespace platform {
class Device;
class GameObject;
}  // namespace platform

namespace wallet {

// The device's one object that carries the money writers and reporters (BalanceUpdate,
// TurnOverController, POTCollectionManager,
// UnpaidWinReporter). It survives scene loads, so a balance write or a
// result report sent as a player leaves the table still completes. Created on the first call;
// later calls return the same object.
platform::GameObject* EnsureWalletObjects(platform::Device& device);

}  // namespace wallet
