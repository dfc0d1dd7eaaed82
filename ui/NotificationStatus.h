#pragma once

#include "platform/engine/DeviceStatic.h"
#include "ui/StatusBanner.h"

namespace ui {

// The main menu's notice banner (the backend's notice, in black). Separate from LogInStatuts so
// a notice and a status message never replace each other.
class NotificationStatus final : public StatusBanner {
 public:
  static inline const platform::DeviceStatic<NotificationStatus> instance;

 protected:
  void ClaimInstance() override { instance.SetIfEmpty(GetDevice(), this); }
  const char* BannerName() const override { return "NotificationStatus"; }
};

}  // namespace ui
