#pragma once

#include "platform/engine/DeviceStatic.h"
#include "ui/StatusBanner.h"

namespace ui {

// The status banner of the account and wallet screens: green for successes, red for refusals,
// validation failures and transport errors, black where a screen says so. The first live banner
// is the one callers reach through `instance`.
class LogInStatuts final : public StatusBanner {
 public:
  static inline const platform::DeviceStatic<LogInStatuts> instance;

 protected:
  void ClaimInstance() override { instance.SetIfEmpty(GetDevice(), this); }
  const char* BannerName() const override { return "LogInStatuts"; }
};

}  // namespace ui
