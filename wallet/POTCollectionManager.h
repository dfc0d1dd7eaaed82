#pragma once

#include <chrono>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"

namespace wallet {

// Reports the house cut of a deal.
class POTCollectionManager : public platform::Component {
 public:
  static inline const platform::DeviceStatic<POTCollectionManager> instance;

  // Form POST /api/earn/cal: the local date (yyyy-MM-dd) and the cut.
  void EarnPOTCollection(std::chrono::system_clock::time_point date, float amount);

  // The amount as the shortest decimal that reads back as the same float ("6", "0.5").
  static std::string FormatAmount(float amount);
  static std::string FormatDate(std::chrono::system_clock::time_point date);

 protected:
  void Awake() override;
  void OnDestroy() override;
};

}  // namespace wallet
