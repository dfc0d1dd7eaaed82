#pragma once

#include <memory>
#include <string>
#include <vector>

#include "cards/CardData.h"
#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Signal.h"

namespace platform::net {
class NetworkView;
}

namespace table {

// Deals each deal: the host draws three cards per seat and sends each to every device, where
// the seats pick out their own.
class CardManager : public platform::Component {
 public:
  static inline const platform::DeviceStatic<CardManager> _cardManager;  // the latest wins
  std::shared_ptr<std::vector<cards::CardData>> sharedCardDataList =
      std::make_shared<std::vector<cards::CardData>>();
  std::shared_ptr<std::vector<std::string>> PlayerName =
      std::make_shared<std::vector<std::string>>();
  platform::Signal<const std::vector<std::string>&, const std::vector<cards::CardData>&>
      OnSharedCardDataUpdated;
  bool gameInitialized = false;

  void InitializeGame();
  void SyncPlayerCardData(const std::string& playerId, const cards::CardData& card);
  void ClearCard();
  void ClearCardRPC();
  const std::vector<cards::CardData>& GetSharedCardDataList() const { return *sharedCardDataList; }

 protected:
  void Awake() override;

 private:
  std::vector<cards::CardData> GetPlayerCards();
  std::vector<cards::CardData> GetDebugPlayerCards(int myDebugCardNumber);
  platform::Ref<platform::net::NetworkView> view_;
};

}  // namespace table
