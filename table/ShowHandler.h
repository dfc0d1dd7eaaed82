#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/Component.h"
#include "platform/engine/Ref.h"
#include "platform/net/NetworkView.h"

namespace table {

class PlayerController;
class SideShowAnouncePanel;
class SideShowPanel;
class SideShowWiningPanel;

// The show between the last two players: request, answer, comparison on every device, the
// host's verdict and the requester's stake.
class ShowHandler : public platform::Component {
 public:
  platform::Ref<SideShowPanel> sideShowPanel;
  platform::Ref<SideShowWiningPanel> sideShowWinningPanel;
  platform::Ref<SideShowAnouncePanel> sideShowAnnouncePanel;
  int32_t result = 0;

  void UpdatedRequestShow(const std::string& IDName, const platform::net::RpcInfo& info);
  void UpdatedReceiveShowRequest(int32_t challengerId);
  void UpdatedRespondToShow(bool accepted, int32_t challengerId);
  void UpdatedPerformShow(int32_t challengerId, int32_t challengedId,
                          const platform::net::RpcInfo& info);
  void SetShowWinner(int32_t FoldID);

  // The seat search shared with the side show: the first seat after `requester` in this
  // device's seating that may be asked, or null.
  static PlayerController* FindNextPlayer(platform::Device& device, PlayerController& requester);
  // The seat of the turn list with this id as text, or null.
  static PlayerController* GetMyPlayer(platform::Device& device, const std::string& MyID);
  // The seat of the turn list whose owner is this player, or null.
  static PlayerController* SeatOfPlayer(platform::Device& device, int32_t playerNumber);

 protected:
  void Awake() override;

 private:
  void RaiseMoney();
  platform::Ref<platform::net::NetworkView> view_;
  platform::Ref<PlayerController> challenger_;
  platform::Ref<PlayerController> WinnerPlayer_;
  int32_t challengedId_ = 0;
  int32_t challengerId_ = 0;
};

}  // namespace table
