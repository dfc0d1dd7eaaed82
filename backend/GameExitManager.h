#pragma once

#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/Routine.h"

namespace backend {

// Tells the backend the user leaves, and closes the app once the backend has confirmed. Runs
// on the main menu's back key, when the app goes to the background and when it quits.
class GameExitManager : public platform::Component {
 public:
  struct SignOutPayload {
    std::string phone;
    template <class Self, class Visit>
    static void Fields(Self& self, Visit&& visit) {
      visit("phone", self.phone);
    }
  };

  // The first one created; later ones leave it as it is.
  static inline const platform::DeviceStatic<GameExitManager> instance;
  std::string userPhone;  // the phone number of the last sign-out request

  void CallForExitCode();

 protected:
  void Awake() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;

 private:
  platform::Routine SignOut();
};

}  // namespace backend
