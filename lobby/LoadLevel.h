#pragma once

#include <cstdint>

#include "platform/engine/Component.h"
#include "platform/engine/DeviceStatic.h"
#include "platform/engine/Routine.h"

namespace lobby {

// The chosen table stake and the back action. One per device, kept across scene loads; a
// second copy destroys itself.
class LoadLevel : public platform::Component {
 public:
  static inline const platform::DeviceStatic<LoadLevel> Instance;  // the first one wins

  int32_t startingMoney = 0;  // the table stake S

  // The back action: from the table (or matchmaking) leave the room and return to "MainMenu".
  void LoadPreviews();
  void ExitRoomAndReturnToLobby();
  int GetCurrentSceneIndex() const;

 protected:
  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  platform::Routine LeaveAndReturn();
  bool leaving_ = false;
};

}  // namespace lobby
