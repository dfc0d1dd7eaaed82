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

// The side show: with more than two players, the requester's hand against one other's; the
// loser packs and the requester pays.
class SideShowHandler : public Handshake {
 public:
  platform::Ref<SideShowPanel> sideShowPanel;
  platform::Ref<SideShowWiningPanel> sideShowWinningPanel;
  platform::Ref<SideShowAnouncePanel> sideShowAnnouncePanel;
  int32_t result = 0;  // the last comparison: 1 requester wins, -1 asked player wins

  void RequestSideshow(const std::string& IDName, const platform::net::RpcInfo& info);
  void ReceiveSideshowRequest(int32_t challengerId);
  void RespondToSideshow(bool accepted, int32_t challengerId);
  void PerformSideshow(int32_t challengerId, int32_t challengedId,
                       const platform::net::RpcInfo& info);
  void AnnounceSideshowResult(const std::string& resultMessage);
  void FoldFromSideShow1(int32_t FoldID);

 protected:
  void Awake() override;
  const Kind& Describe() const override;
  bool FitsTurnList(size_t inDeal) const override { return inDeal > 2; }
  int32_t Stake(const PlayerController& requester) const override;
  void AnnounceOutcome(const Request& request) override;
  int32_t Outcome(const Request& request, PlayerController& requester,
                  PlayerController& asked) const override;

 private:
  // The result has been on show: the requester's part follows once the loser is packed.
  void RaiseMoney(int32_t challengerId);
  // Both have happened (or the host's word never came): the requester plays on or pays.
  void Settle(int32_t challengerId);
};

}  // namespace table
