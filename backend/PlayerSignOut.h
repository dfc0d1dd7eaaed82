#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Routine.h"

namespace backend {

// A plain sign-out get that only logs; sent from a button, on pause and on quit.
class PlayerSignOut : public platform::Component {
 public:
  std::string signOutApiUrl;  // ApiBaseUrl + "/api/signout"

  // Bound to a button.
  void Application();

 protected:
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;

 private:
  platform::Routine SignOut();
};

}  // namespace backend
