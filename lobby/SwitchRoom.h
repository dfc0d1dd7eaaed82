#pragma once

#include "lobby/StakeButtonBase.h"
#include "platform/engine/GameObject.h"

namespace lobby {

// A switch-table button of the table scene: leaves this table and matches again at its stake.
class SwitchRoom : public StakeButtonBase {
 public:
  platform::Ref<platform::GameObject> deactivPanel;  // hidden once the switch loads the scene

  void OnClick();

 protected:
  void Start() override;
  void OnEnable() override;
};

}  // namespace lobby
