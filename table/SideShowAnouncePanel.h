#pragma once

#include <string>
#include <vector>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/engine/Text.h"

namespace cards {
class CardDisplay;
}

namespace table {

class PlayerController;

// One player block of the side-show result: three cards, the name and "Winner" or "Loser".
struct SideShowPlayerInfo {
  std::vector<platform::Ref<cards::CardDisplay>> cardImg;
  platform::Ref<platform::Text> playerName;
  platform::Ref<platform::Text> winnderText;
};

// Shows both hands of a show or side show to the players involved, for activeTime seconds.
class SideShowAnouncePanel : public platform::Component {
 public:
  std::vector<SideShowPlayerInfo> PlayerInfo;
  float activeTime = 3.0f;

  void DisplaySideShowResult();
  void deActive();
  // Fills block `slot` with the seat's nickname, the text and its cards (a missing slot or
  // seat is skipped).
  void UpdatePlayerInfo(PlayerController* player, int slot, const std::string& winnderTxt);

 protected:
  void OnEnable() override;
};

// The side-show result message for everybody else.
class SideShowWiningPanel : public platform::Component {
 public:
  platform::Ref<platform::Text> msg;
  float activeTime = 3.0f;

  void DisplaySideShowResult(const std::string& _msg);
  void deActive();
};

}  // namespace table
