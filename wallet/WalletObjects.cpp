#include "wallet/WalletObjects.h"

#include "platform/engine/Device.h"
#include "wallet/BalanceUpdate.h"
#include "wallet/POTCollectionManager.h"
#include "wallet/TurnOverController.h"

namespace wallet {

platform::GameObject* EnsureWalletObjects(platform::Device& device) {
  if (auto* existing = BalanceUpdate::Instance.Get(device))
    return &existing->gameObject();
  auto scope = device.Build();
  platform::GameObject& object = device.CreateObject("Wallet");
  device.DontDestroyOnLoad(object);
  object.AddComponent<BalanceUpdate>();
  object.AddComponent<TurnOverController>();
  object.AddComponent<POTCollectionManager>();
  return &object;
}

}  // namespace wallet
