#pragma once

#include <chrono>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/Routine.h"

namespace wallet {

// Reports the house's cut of a pot for the day, from the room host's device.
class POTCollectionManager : public platform::Component {
 public:
  static inline const platform::DeviceStatic<POTCollectionManager> instance;  // first wins
  std::string baseUrl;  // ApiBaseUrl + "/api/earn/cal"; the setting's value when left empty

  void EarnPOTCollection(std::chrono::system_clock::time_point date, float amount);

  // "yyyy-MM-dd" of `date` in the device's local time zone.
  static std::string FormatDate(std::chrono::system_clock::time_point date);
  // The shortest decimal text that reads back as `amount`, never in exponent form: 150 for a
  // whole value, 0.5 for a half.
  static std::string FormatAmount(float amount);

 protected:
  void Awake() override;

 private:
  platform::Routine Report(std::string date, std::string amount);
};

}  // namespace wallet
