#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/Routine.h"

namespace backend {

// Fetches the backend's current notice and shows it in the notice banner.
class NoticeManager : public platform::Component {
 public:
  static inline const platform::DeviceStatic<NoticeManager> instance;  // the first one
  std::string apiUrl;                                                  // ApiBaseUrl + "/api/notice"

  // Bound to a control; the main menu also starts it once when it opens.
  void ShowNotice();

 protected:
  void Awake() override;

 private:
  platform::Routine FetchNotice();
};

}  // namespace backend
