#pragma once

#include "lobby/StakeButtonBase.h"

namespace lobby {

// A stake button of the main menu: records the stake and opens matchmaking for it.
class LogInGameBtn : public StakeButtonBase {
 public:
  void OnClick();

 protected:
  void Start() override;
  void OnEnable() override;
};

}  // namespace lobby
