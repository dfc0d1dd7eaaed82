#pragma once

#include <cstdint>
#include <string>

#include "platform/engine/Ref.h"
#include "platform/net/NetworkView.h"
#include "table/Handshake.h"

namespace table {

class PlayerController;
class SideShowAnouncePanel;
class SideShowPanel;
class SideShowWiningPanel;

// The show between the last two players: request, answer, comparison on every device, the
// host's verdict and the requester's stake.
class ShowHandler : public Handshake {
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

 protected:
  void Awake() override;
  const Kind& Describe() const override;
  bool FitsTurnList(size_t inDeal) const override { return inDeal == 2; }
  int32_t Stake(const PlayerController& requester) const override;
  void AnnounceOutcome(const Request& request) override;
  int32_t Outcome(const Request& request, PlayerController& requester,
                  PlayerController& asked) const override;

 private:
  void RaiseMoney(int64_t deal);
  platform::Ref<PlayerController> challenger_;
  platform::Ref<PlayerController> WinnerPlayer_;
  int32_t challengedId_ = 0;
  int32_t challengerId_ = 0;
  int64_t decidedDeal_ = -1;  // the deal whose show winner this device has taken
};

}  // namespace table
