/*
 * Creates the object that holds the wallet's reporting components, once per device, and returns it
 * on later calls.
 */
#include "wallet/WalletObjects.h"

#include "platform/engine/Device.h"
#include "platform/engine/DeviceStatic.h"
#include "wallet/BalanceUpdate.h"
#include "wallet/POTCollectionManager.h"
#include "wallet/TurnOverController.h"
#include "wallet/UnpaidWinReporter.h"

namespace wallet {

namespace {
const platform::DeviceStatic<platform::GameObject> kWalletObject;
}

platform::GameObject* EnsureWalletObjects(platform::Device& device) {
  // An object already being destroyed does not count as existing, so a fresh one is built and
  // remembered in its place.
  if (auto* existing = kWalletObject.Get(device); existing && !existing->IsDestroying())
    return existing;
  auto scope = device.Build();
  platform::GameObject& object = device.CreateObject("WalletObjects");
  object.AddComponent<BalanceUpdate>();
  object.AddComponent<TurnOverController>();
  object.AddComponent<POTCollectionManager>();
  object.AddComponent<UnpaidWinReporter>();
  device.DontDestroyOnLoad(object);
  kWalletObject.Set(device, &object);
  return &object;
}

}  // namespace wallet
