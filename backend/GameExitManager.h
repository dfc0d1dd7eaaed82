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
  // True while a sign-out is waiting for its answer. A failed one ends it: the app stays, and
  // the back key may try again.
  bool SigningOut() const { return inFlight_ > 0; }

 protected:
  void Awake() override;
  void OnApplicationPause(bool paused) override;
  void OnApplicationQuit() override;
  // Routines end with the object's activity; an answer that can no longer arrive holds nothing.
  void OnDisable() override { inFlight_ = 0; }

 private:
  platform::Routine SignOut();
  int inFlight_ = 0;
};

}  // namespace backend
